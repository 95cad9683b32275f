/*
 * Provides the helpers the test suites share: a private temporary folder that is deleted with its
 * contents on destruction, whole-file reads and writes, shell commands run through popen, and
 * environment variables set for one scope and then put back. It also gives the pid of a child that
 * has already been reaped and builds work-file names by slicing the pattern from
 * SiblingTempPattern. The last two functions compare per-content counts of a failed run against
 * those of the collection before the run and of a good run.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/FileSystem.h"

namespace qm::test {

TTempDir::TTempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place, which is
    // why the pattern is copied into a writable, NUL-terminated buffer.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qmtest-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = std::string(buf.data()) + "/";
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, so a folder that
    // cannot be removed is left behind silently.
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, and no folder is created for it.
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string RunCommand(const std::string& command, int* exitCode) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A command ended by a signal is not WIFEXITED, so it reports -1.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

int EndedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child < 0) throw std::runtime_error("fork failed");
    ::waitpid(child, nullptr, 0);
    return child;
}

std::string WorkFileName(const std::string& name, int pid, const std::string& tail) {
    const std::string pattern = SiblingTempPattern(".", name);
    const std::string own = std::to_string(::getpid()) + "-XXXXXX";
    // The slice drops the first two characters and the trailing own.size() characters. For a
    // 20-character pattern and own "1234-XXXXXX" (11 characters), it keeps 7 characters from index
    // 2, then appends pid, "-" and tail.
    return pattern.substr(2, pattern.size() - 2 - own.size()) + std::to_string(pid) + "-" + tail;
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Each quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
        // 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += "'";
    return out;
}

// Only the name pointer is stored, not a copy, so the caller's string must outlive the object.
TScopedEnv::TScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

TScopedEnv::~TScopedEnv() {
    if (old_)
        ::setenv(name_, old_->c_str(), 1);
    else
        ::unsetenv(name_);
}

namespace {

int CountOf(const TContentCounts& counts, const std::string& content) {
    const auto it = counts.find(content);
    return it == counts.end() ? 0 : it->second;
}

}  // namespace

void ExpectNothingLost(const TContentCounts& before, const TContentCounts& goodAfter,
                       const TContentCounts& failedAfter) {
    // Example: with a count of 3 before and 2 in the good run, the failed run needs at least 2. If
    // the good run kept none, nothing is required.
    for (const auto& [content, count] : before)
        EXPECT_GE(CountOf(failedAfter, content), std::min(count, CountOf(goodAfter, content))) << content << " lost";
}

void ExpectNothingFromNowhere(const TContentCounts& before, const TContentCounts& goodAfter,
                              const TContentCounts& failedAfter) {
    // Only presence is checked here; counts are not compared.
    for (const auto& [content, count] : failedAfter)
        EXPECT_TRUE(before.count(content) != 0 || goodAfter.count(content) != 0) << content << " came from nowhere";
}

}  // namespace qm::test
