#pragma once
// Exceptions of the container store. Damaged structures and misuse raise them;
// ordinary failures are reported by results and LastError codes instead.
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

// A text in double quotes with inner double quotes doubled, as messages quote names.
inline std::string QuotedStr(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Any container-store exception; the text begins with "Class.Method - ".
class ESFSError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed operating-system call; carries errno.
class EOSError : public ESFSError {
 public:
  EOSError(int code, const std::string& text) : ESFSError(text), Code(code) {}
  int Code;
};

// A container that another open holds: a writable open shuts out every other
// open, and readers share only with readers.
class ESFSInUse : public ESFSError {
 public:
  using ESFSError::ESFSError;
};

// Call of an operation a file class does not provide.
class EAbstractError : public ESFSError {
 public:
  using ESFSError::ESFSError;
};

}  // namespace qv
