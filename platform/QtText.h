#pragma once
// Texts are bytes inside the program; Qt takes them as UTF-8 when they are valid UTF-8,
// else as Latin-1 (so that no byte of a file name is lost to a replacement character),
// and gives its own texts back as UTF-8.
#include <QString>
#include <string>

namespace qm {

QString ToQ(const std::string& bytes);
std::string FromQ(const QString& text);

}  // namespace qm
