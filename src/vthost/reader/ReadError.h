// The one error type of the library readers: what went wrong, and which
// kind of problem it is, so a command can map it to an exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace vthost::reader {

enum class ErrorKind {
    FileUnreadable,  // missing, unreadable or too large
    NotALibrary,     // neither a PE nor an ELF file
    Unsupported,     // a library of a kind we do not read (32-bit, big-endian)
    Malformed,       // a structure lies outside the file or contradicts itself
    NoRegistration,  // a well-formed library without the registration resource
};

class ReadError : public std::runtime_error {
public:
    ReadError(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

}  // namespace vthost::reader
