// The check mode's lines as the bench reads them from a gauge host, which module code can write
// to: what each line carries, read back as written, and every malformed line refused.
#include "bench/runner/contract_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bench::contract::CheckLine;
using bench::contract::parse_report_line;
using bench::contract::ReportLine;
using bench::contract::Result;

std::string without_end(std::string line) {
  EXPECT_EQ(line.back(), '\n');
  line.pop_back();
  return line;
}

TEST(ContractProtocol, ACheckLineReadsBackAsWritten) {
  const CheckLine written{
      "contract.exceptions", Result::fail, "raised \"it\"\n at module+0x1070; and more", {0x1083, 0x1070, 0x1083}};
  const auto read = parse_report_line(without_end(bench::contract::check_line(written)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, ReportLine::Kind::check);
  EXPECT_EQ(read->check.name, written.name);
  EXPECT_EQ(read->check.result, Result::fail);
  EXPECT_EQ(read->check.found, written.found);
  EXPECT_EQ(read->check.at, (std::vector<uint32_t>{0x1070, 0x1083}));  // ascending, each once

  const auto running = parse_report_line(without_end(bench::contract::running_line("contract.entry")));
  ASSERT_TRUE(running);
  EXPECT_EQ(running->kind, ReportLine::Kind::running);
  EXPECT_EQ(running->check.name, "contract.entry");
  const auto hang = parse_report_line("hang 6869");
  ASSERT_TRUE(hang);
  EXPECT_EQ(hang->kind, ReportLine::Kind::hang);
  EXPECT_EQ(hang->text, "hi");
}

TEST(ContractProtocol, MalformedLinesAreRefused) {
  std::string many = "check contract.faults fail - 1";
  for (int i = 2; i <= 257; ++i) many += "," + std::to_string(i);
  for (const std::string& line : std::vector<std::string>{
           "",
           "check contract.faults ok -",              // a word missing
           "check contract.faults ok - - extra",      // a word too many
           "check contract.faults maybe - -",         // no such result
           "check contract.faults ok 6 -",            // half a byte
           "check contract.faults ok zz -",           // not hex
           "check contract.faults fail - 20,10",      // offsets descending
           "check contract.faults fail - 10,10",      // an offset twice
           "check contract.faults fail - 10,",        // an empty offset
           "check contract.faults fail - 1ffffffff",  // beyond 32 bits
           many,                                      // more offsets than a line carries
           "check  contract.faults ok - -",           // an empty word
           "running",
           "checked now",
           "crash",
           "hang not-hex",
           "step",
       })
    EXPECT_FALSE(parse_report_line(line)) << line;
}

}  // namespace
