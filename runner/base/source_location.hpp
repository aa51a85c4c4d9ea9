#pragma once
// The position of a check in the source, captured at its call site.
//
// std::source_location is not usable with every compiler we build with
// (clang 14 with libstdc++ 12 lacks the builtin it needs, and g++ 12 lacks
// __builtin_COLUMN), so this type takes whichever of the two the compiler has.

#if defined(__clang__)
#define RUNNER_SOURCE_LOCATION_BUILTINS 1
#else
#include <source_location>
#endif

namespace runner {

class SourceLocation {
 public:
#ifdef RUNNER_SOURCE_LOCATION_BUILTINS
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return SourceLocation(file, line, column);
  }
#else
  static constexpr SourceLocation current(
      std::source_location where = std::source_location::current()) noexcept {
    return SourceLocation(where.file_name(), where.line(), where.column());
  }
#endif
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line, unsigned column)
      : file_(file), line_(line), column_(column) {}
  const char* file_;
  unsigned line_;
  unsigned column_;
};

}  // namespace runner
