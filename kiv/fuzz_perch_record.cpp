// libFuzzer target: the readers of outside input, i.e. perch records written by
// other tools, message files and ids. Every input must give a value or an
// error, never a crash; a record that reads must read the same after being
// written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kiv/ids.hpp"
#include "kiv/perch_record.hpp"
#include "kiv/spool.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = kiv::parse_record(text);
  if (record.is_ok()) {
    const auto again = kiv::parse_record(kiv::write_record_text(*record.value));
    if (!again.is_ok() || !(*again.value == *record.value)) std::abort();
  }
  (void)kiv::decode_message(text);
  (void)kiv::is_message_file_name(text);
  (void)kiv::invalid_id_message("perch id", text);
  (void)kiv::has_worker_suffix(text);
  return 0;
}
