#pragma once
// The windows' names for the one rule of platform/QtText: bytes shown as UTF-8 when they
// are valid UTF-8, else as Latin-1; typed text given back as UTF-8.
#include "platform/QtText.h"

namespace qm::ui {

using qm::FromQ;
using qm::ToQ;

}  // namespace qm::ui
