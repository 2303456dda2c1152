#include "diag/crashed_process.h"

// clang-format off
#include <windows.h>
#include <dbghelp.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "diag/symbol_variables_win32.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/text.h"

namespace diag {

struct CrashedProcess::Impl {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  bool symbols = false;
  CONTEXT context{};
  MemoryReader read;

  ~Impl() {
    if (symbols) ::SymCleanup(process);
    if (thread != nullptr) ::CloseHandle(thread);
    if (process != nullptr) ::CloseHandle(process);
  }
};

namespace {

constexpr std::size_t kMaxNameLength = 2000;
constexpr WORD kDosMagic = 0x5A4D;  // "MZ"

std::string Utf8(std::wstring_view wide) {
  return platform::WideToUtf8(std::u16string(wide.begin(), wide.end()));
}

// The registers of a context that could not be read from the crashed process, from the record.
CONTEXT ContextFromRegisters(const platform::FaultRegisters& r) {
  CONTEXT c{};
  c.ContextFlags = CONTEXT_FULL;
  c.Rax = r.rax, c.Rbx = r.rbx, c.Rcx = r.rcx, c.Rdx = r.rdx, c.Rsi = r.rsi, c.Rdi = r.rdi;
  c.Rbp = r.rbp, c.Rsp = r.rsp, c.R8 = r.r8, c.R9 = r.r9, c.R10 = r.r10, c.R11 = r.r11;
  c.R12 = r.r12, c.R13 = r.r13, c.R14 = r.r14, c.R15 = r.r15, c.Rip = r.rip;
  c.EFlags = static_cast<DWORD>(r.flags);
  return c;
}

// The symbol engine over the crashed process and every module it has loaded. Symbols are looked
// for beside the program first: the reporter is the program, and its PDB lies beside it.
bool StartSymbols(HANDLE process) {
  ::SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_FAIL_CRITICAL_ERRORS);
  const std::wstring folder = platform::CurrentProgramPath().parent_path().wstring();
  return ::SymInitializeW(process, folder.c_str(), TRUE);
}

// The compiler names the anonymous namespace in its own way; reports name it as Linux's do.
std::string ReadableName(std::string name) {
  constexpr std::string_view kAnonymous = "`anonymous namespace'";
  for (std::size_t at; (at = name.find(kAnonymous)) != std::string::npos;) {
    name.replace(at, kAnonymous.size(), "(anonymous namespace)");
  }
  return name;
}

void DescribeSymbol(HANDLE process, std::uint64_t pc, std::uint64_t lookup, StackFrame& frame) {
  alignas(SYMBOL_INFOW) char storage[sizeof(SYMBOL_INFOW) + kMaxNameLength * sizeof(wchar_t)] = {};
  auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(storage);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
  symbol->MaxNameLen = kMaxNameLength;
  DWORD64 displacement = 0;
  if (::SymFromAddrW(process, lookup, &displacement, symbol)) {
    frame.function = ReadableName(Utf8(std::wstring_view(symbol->Name, symbol->NameLen)));
    frame.displacement = displacement + (pc - lookup);
  }
  IMAGEHLP_LINEW64 line{};
  line.SizeOfStruct = sizeof line;
  DWORD lineDisplacement = 0;
  if (::SymGetLineFromAddrW64(process, lookup, &lineDisplacement, &line) && line.FileName != nullptr) {
    frame.sourceFile = Utf8(line.FileName);
    frame.line = line.LineNumber;
  }
}

}  // namespace

CrashedProcess::CrashedProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CrashedProcess::~CrashedProcess() = default;

std::unique_ptr<CrashedProcess> CrashedProcess::Open(const platform::FaultRecord& record) {
  auto impl = std::make_unique<Impl>();
  impl->process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                static_cast<DWORD>(record.processId));
  if (impl->process == nullptr) return nullptr;
  impl->thread = ::OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                              static_cast<DWORD>(record.threadId));
  const HANDLE process = impl->process;
  impl->read = [process](std::uint64_t address, void* buffer, std::size_t size) {
    SIZE_T done = 0;
    return ::ReadProcessMemory(process, reinterpret_cast<const void*>(address), buffer, size, &done) && done == size;
  };
  // The whole context (the stack walk wants more than the report's registers), else the registers.
  if (record.contextAddress == 0 || !impl->read(record.contextAddress, &impl->context, sizeof impl->context)) {
    impl->context = ContextFromRegisters(record.registers);
  }
  impl->symbols = StartSymbols(process);
  if (!impl->symbols) return nullptr;
  return std::unique_ptr<CrashedProcess>(new CrashedProcess(std::move(impl)));
}

LogicalAddress CrashedProcess::Locate(std::uint64_t address) const {
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQueryEx(impl_->process, reinterpret_cast<const void*>(address), &region, sizeof region) == 0 ||
      region.AllocationBase == nullptr) {
    return {};
  }
  const auto base = reinterpret_cast<std::uint64_t>(region.AllocationBase);
  wchar_t path[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameExW(impl_->process, static_cast<HMODULE>(region.AllocationBase), path,
                                              static_cast<DWORD>(std::size(path)));
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  if (length == 0 || !impl_->read(base, &dos, sizeof dos) || dos.e_magic != kDosMagic ||
      !impl_->read(base + static_cast<std::uint64_t>(dos.e_lfanew), &nt, sizeof nt)) {
    return {};
  }
  const std::uint64_t table = base + static_cast<std::uint64_t>(dos.e_lfanew) +
                              offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  const std::uint64_t rva = address - base;
  for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    if (!impl_->read(table + i * sizeof section, &section, sizeof section)) return {};
    const std::uint64_t extent = std::max<std::uint64_t>(section.SizeOfRawData, section.Misc.VirtualSize);
    // Both ends belong to the section: an address just past its end still names it.
    if (section.VirtualAddress <= rva && rva <= section.VirtualAddress + extent) {
      return LogicalAddress{Utf8(std::wstring_view(path, length)), i + 1, rva - section.VirtualAddress};
    }
  }
  return {};
}

namespace {

// A frame as the stack walk gave it, with the registers the thread had in it.
struct RawFrame {
  STACKFRAME64 walk;
  CONTEXT context;
};

std::vector<RawFrame> CollectFrames(HANDLE process, HANDLE thread, CONTEXT context, std::size_t limit) {
  std::vector<RawFrame> frames;
  STACKFRAME64 walk{};
  walk.AddrPC = {context.Rip, 0, AddrModeFlat};
  walk.AddrFrame = {context.Rbp, 0, AddrModeFlat};
  walk.AddrStack = {context.Rsp, 0, AddrModeFlat};
  // Each step leaves the context at the registers of the frame it yields.
  while (frames.size() < limit &&
         ::StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread, &walk, &context, nullptr, ::SymFunctionTableAccess64,
                       ::SymGetModuleBase64, nullptr) &&
         walk.AddrFrame.Offset != 0 && (frames.empty() || walk.AddrPC.Offset != 0)) {
    frames.push_back({walk, context});
  }
  return frames;
}

}  // namespace

bool CrashedProcess::WalkStack(std::size_t maxFrames, const std::function<void(const StackFrame&)>& visit) {
  // One more tells whether the stack goes on, and gives the last frame its caller's stack pointer.
  const std::vector<RawFrame> frames = CollectFrames(impl_->process, impl_->thread, impl_->context, maxFrames + 1);
  for (std::size_t i = 0; i < frames.size() && i < maxFrames; ++i) {
    const RawFrame& raw = frames[i];
    StackFrame frame;
    frame.pc = raw.walk.AddrPC.Offset;
    // As on Linux, a frame's address is its caller's stack pointer (its canonical frame address).
    frame.frameAddress = i + 1 < frames.size() ? frames[i + 1].context.Rsp : raw.walk.AddrFrame.Offset;
    frame.location = Locate(frame.pc);
    // Past the first frame the address is a return address: the call is the byte before it.
    const std::uint64_t lookup = i == 0 ? frame.pc : frame.pc - 1;
    DescribeSymbol(impl_->process, frame.pc, lookup, frame);
    frame.variables = SymbolVariables(impl_->process, lookup, raw.walk.AddrFrame.Offset, raw.context, impl_->read);
    visit(frame);
  }
  return frames.size() > maxFrames;
}

}  // namespace diag
