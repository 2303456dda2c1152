// What failed and where: one failure of a piece of work, described for a person ("cannot rename
// bin/x.dat.p to bin/x.dat: Permission denied"), and a slot that keeps the one a report needs.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

struct Failure {
  std::string what;        // "cannot rename"
  std::string file;        // the file (or address) it concerns, UTF-8; may be empty
  std::string target;      // the second file of a two-file operation ("to ..."); may be empty
  std::error_code error;   // the system's cause; empty when there is none
  std::string reason = {}; // the cause in words when it is no system error ("... is the device NUL")
  // The file another program holds, when that is the cause ("another program is using ..."
  // in place of the system's words); may be empty.
  std::string heldFile = {};

  std::string Text() const;
};

// The system's error of the call that just failed (errno here); read it before any other call.
std::error_code LastSystemError();

// The system's words for an error, as UTF-8 on one line. (The C++ library gives Windows' words
// in the ANSI code page and with the line's end: GBK bytes and "\r\n" on a Chinese system.)
std::string ErrorText(const std::error_code& error);

// A failure shared between threads: the first one recorded stays (KeepFirst) unless replaced on
// purpose (Replace, for "the latest failure" of a client that tries again).
class FailureSlot {
 public:
  bool KeepFirst(Failure failure);  // true when the slot was empty
  void Replace(Failure failure);
  void Clear();
  std::optional<Failure> Get() const;

 private:
  mutable std::mutex lock_;
  std::optional<Failure> failure_;
};

}  // namespace platform
