/*
 * Writes one crash report through ReportWriter, with CRLF line ends throughout: a framing line,
 * the local time, the exception code and name, the crash address line, the registers, the stack
 * walk when the crashed process can be opened, the time again and a closing framing line. The
 * crash address line is built on its own so that it can be returned and repeated in the prompt.
 */
#include "diag/crash_report.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "diag/crashed_process.h"
#include "diag/exception_code.h"

namespace diag {
namespace {

// A stack overflow leaves many thousands of frames; the innermost ones tell the story.
constexpr std::size_t kMaxFrames = 256;

// Opens and closes each report, so reports appended to one file stay apart; kRule frames the stack
// section.
constexpr char kFrameLine[] = "//=====================================================\r\n";
constexpr char kRule[] = "========================\r\n";

// tm_year counts from 1900 and tm_mon from 0, hence the offsets.
void WriteTime(ReportWriter& out, const char* label, const std::tm& t) {
  out.Write("%s%04d-%02d-%02d %02d:%02d:%02d\r\n", label, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
            t.tm_min, t.tm_sec);
}

// Formatted into a buffer of ReportWriter::kBufferSize, so snprintf cuts a very long module name
// short. An unlocated address prints section 00, offset 0 and no module.
std::string CrashAddressLine(std::uint64_t address, const LogicalAddress& where) {
  char line[ReportWriter::kBufferSize];
  std::snprintf(line, sizeof line, "Crash address:  %016" PRIX64 " %02X:%08" PRIX64 " %s\r\n", address, where.section,
                where.offset, where.module.c_str());
  return line;
}

void WriteRegisters(ReportWriter& out, const platform::FaultRegisters& r) {
  out.Write("\r\nRegisters:\r\n");
  out.Write("RAX:%016" PRIX64 "  RBX:%016" PRIX64 "  RCX:%016" PRIX64 "  RDX:%016" PRIX64 "  RSI:%016" PRIX64
            "  RDI:%016" PRIX64 "\r\n",
            r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi);
  out.Write("R8:%016" PRIX64 "  R9:%016" PRIX64 "  R10:%016" PRIX64 "  R11:%016" PRIX64 "  R12:%016" PRIX64
            "  R13:%016" PRIX64 "  R14:%016" PRIX64 "  R15:%016" PRIX64 "\r\n",
            r.r8, r.r9, r.r10, r.r11, r.r12, r.r13, r.r14, r.r15);
  out.Write("CS:RIP:%04X:%016" PRIX64 "  ", r.cs, r.rip);
  out.Write("SS:RSP:%04X:%016" PRIX64 "  RBP:%016" PRIX64 "  ", r.ss, r.rsp, r.rbp);
  out.Write("DS:%04X  ES:%04X  FS:%04X  GS:%04X\r\n", r.ds, r.es, r.fs, r.gs);
  out.Write("Flags:%08" PRIX64 "\r\n", r.flags);
}

// The function is printed only when a symbol was found, and the source file and line only when
// line data exists. Each variable goes on its own indented line, and a blank line follows each
// frame.
void WriteFrame(ReportWriter& out, const StackFrame& frame) {
  out.Write("Address:%016" PRIX64 "  Frame:%016" PRIX64 "  ", frame.pc, frame.frameAddress);
  if (frame.function) out.Write("Function: %s+%" PRIX64 " ", frame.function->c_str(), frame.displacement);
  out.Write("Module: %s\r\n", frame.location.module.c_str());
  if (frame.sourceFile) out.Write("SourceFile: %s line %u", frame.sourceFile->c_str(), frame.line);
  out.Write("\r\n");
  for (const std::string& variable : frame.variables) out.WriteIndentedLine(variable.data(), variable.size());
  out.Write("\r\n");
}

void WriteStackWalk(ReportWriter& out, CrashedProcess& process) {
  out.Write("%s", kRule);
  out.Write("Call Stack With Local Variables And Parameters Of Function\r\n");
  // WalkStack returns true when frames lay beyond kMaxFrames.
  const bool more = process.WalkStack(kMaxFrames, [&out](const StackFrame& frame) { WriteFrame(out, frame); });
  if (more) out.Write("The walk stops after %zu frames.\r\n", kMaxFrames);
  out.Write("%s", kRule);
}

}  // namespace

// The fault's time is converted once, so the begin and end lines always show the same time.
std::string WriteCrashReport(ReportWriter& out, const platform::FaultRecord& record) {
  const std::time_t time = static_cast<std::time_t>(record.time);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &time);
#else
  localtime_r(&time, &local);
#endif
  out.Write("%s", kFrameLine);
  WriteTime(out, "Begin Exception occur time: ", local);
  const FaultName fault = DescribeFault(record);
  out.Write("Exception code: %08X %s\r\n", fault.code, fault.name.c_str());
  // May be null; then no module is looked up, and the default LogicalAddress is printed.
  std::unique_ptr<CrashedProcess> process = CrashedProcess::Open(record);
  // The instruction pointer saved at the fault is the address the report names.
  const std::uint64_t address = record.registers.rip;
  const std::string crashLine = CrashAddressLine(address, process ? process->Locate(address) : LogicalAddress{});
  out.Write("%s", crashLine.c_str());
  WriteRegisters(out, record.registers);
  // Without a readable process there is no stack to list, but the report still ends properly,
  // so that the next report appended to the file starts on its own frame.
  if (process) WriteStackWalk(out, *process);
  WriteTime(out, "\r\nEnd Exception occur time: ", local);
  out.Write("%s\r\n\r\n", kFrameLine);
  return crashLine;
}

}  // namespace diag
