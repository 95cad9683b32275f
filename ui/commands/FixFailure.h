#pragma once
// What the units of the fix share about a failure: its class, its reason, the place it
// is told by, and how a step takes the failure of one candidate.
#include <exception>
#include <string>

namespace qm {

class TFile;
class TRomFile;

namespace fix {

// How a failure is taken, by the class of what was raised.
enum class TFailure { Archive, Fatal, Abort, Ignore, Other };

// The class, and the failure's text in text.
TFailure Classify(std::exception_ptr error, std::string& text);

// What a failure says, with the archive it concerns when where does not name it already
// (a copy into another set fails in that set's zip).
std::string ReasonOf(std::exception_ptr error, const std::string& where);

// The place a failure is told by: the file, or the rom file inside it.
std::string WhereText(const TFile* file);
std::string WhereText(const TRomFile* romFile);

// The reason a file or rom file keeps for a refusal, else the step's own.
std::string RecordedOr(const std::string& recorded, const std::string& otherwise);

// What a step does with a failed candidate.
enum class TItemAction {
    Count,          // errors + 1, next
    Propagate,      // to the step's own clauses
    FlagPropagate,  // FixError, then to the step's clauses
    FlagNext,       // FixError, next (no count, no box)
    BoxFlag,        // FixError, abort flags cleared, box, errors + 1, next
    Box,            // abort flags cleared, box, errors + 1, next
};

// A step's per-candidate clauses. An archive failure is always counted and the step
// goes on; a fatal one (memory, system, full disk) always goes on to the step.
struct TItemClauses {
    TItemAction abort;
    TItemAction ignore;
    TItemAction other;

    TItemAction For(TFailure failure) const;
};

}  // namespace fix
}  // namespace qm
