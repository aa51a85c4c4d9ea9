// libFuzzer target: the runner's options table against arbitrary argument
// lists (the input split at NUL bytes), and the help-row layout of arbitrary
// descriptions and hints. Every input must give a result or an error
// message, never a crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/cli/cli_options.hpp"
#include "runner/cli/option_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  const runner::OptionParseResult result = runner::parse_options(runner::runner_options(), args);
  if (const auto* parsed = std::get_if<runner::ParsedOptions>(&result)) {
    (void)parsed->values("skip");
    (void)parsed->value("Z");
    (void)parsed->free();
  }
  const runner::OptionDecl decl{"", "name", args.front(), args.back(), runner::OptionKind::kValue};
  (void)runner::option_rows(std::span<const runner::OptionDecl>(&decl, 1));
  return 0;
}
