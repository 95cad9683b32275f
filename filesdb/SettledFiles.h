#pragma once
// Matching files again only where that can change something. A command that repairs a
// few files of a rom path matches every file after each step; most of them are as their
// last match left them, and matching them again would find the same.
#include <cstdint>
#include <unordered_map>

namespace qm {

class TFile;

// Everything TFile::Match reads from the file or sets on it, as one number: while the
// number stays, matching the file again gives what the last match gave, as long as what
// the match reads elsewhere has not moved. It is made here, beside the files database
// that owns the fields, so that a field Match comes to read is added where it is defined.
uint64_t MatchDigest(const TFile& file);

// The files whose last match through it changed nothing, by their digest. Good while
// the catalogue stays as it is (as it does during a repair); the files it was told of
// must outlive it or be forgotten with Clear.
class TSettledFiles {
public:
    // Matches the file, unless its last match here left it as it found it, it still
    // shows that digest and each of its placeholders still tells rightly whether its rom
    // is found anywhere. A plain file, whose surplus flag follows the other copies of
    // its rom, is always matched.
    void Match(TFile& file);
    void Clear() { settled_.clear(); }

private:
    std::unordered_map<const TFile*, uint64_t> settled_;
};

}  // namespace qm
