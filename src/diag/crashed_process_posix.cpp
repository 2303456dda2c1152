/*
 * Reads the crashed process from outside through libdwfl. Open reports the process's modules by
 * its id and attaches thread callbacks that serve the fault's saved registers and read memory
 * through platform::ReadProcessMemory, so unwinding starts at the fault, not in the live handler.
 * WalkStack first collects raw frames (pc, activation flag, registers), then fills in canonical
 * frame addresses, then describes each frame with its section, symbol, source line and variables.
 * Locate turns an address into an ELF section index and offset. Impl owns the Dwfl handle and is
 * the argument of every callback.
 */
#include "diag/crashed_process.h"

#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <gelf.h>

#include <cstdlib>

#include "diag/debug_unit_posix.h"
#include "diag/demangle.h"
#include "diag/frame_registers.h"
#include "diag/frame_variables_posix.h"

namespace diag {

// libdwfl holds a pointer to this object, so it must stay put while dwfl lives; the unique_ptr
// that owns it moves, the object does not.
struct CrashedProcess::Impl {
  Dwfl* dwfl = nullptr;
  int processId = 0;
  int threadId = 0;
  platform::FaultRegisters registers{};
  // Copies size bytes at an address in the crashed process; used by the unwinder and by the
  // variable formatting.
  MemoryReader read;

  ~Impl() {
    if (dwfl != nullptr) dwfl_end(dwfl);
  }
};

namespace {

using Impl = CrashedProcess::Impl;

// A frame as the unwinder gave it, before it is described.
struct RawFrame {
  Dwarf_Addr pc = 0;
  bool activation = false;  // pc is the instruction itself, not a return address
  FrameRegisters registers;
};

// Null leaves debuginfo lookup to the standard search paths.
char* g_noDebugPath = nullptr;
const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &g_noDebugPath};

// The only thread unwound is the faulting one, from the registers saved at the fault: the live
// thread is inside the fault handler, waiting for the reporter.
pid_t NextThread(Dwfl*, void* arg, void** threadArg) {
  // The first call hands out the one thread and marks threadArg; the next call returns 0, which
  // ends the thread list.
  if (*threadArg != nullptr) return 0;
  *threadArg = arg;
  return static_cast<Impl*>(arg)->threadId;
}

// A false return, for memory that cannot be read, ends the unwind there.
bool ReadWord(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void* arg) {
  return static_cast<Impl*>(arg)->read(address, result, sizeof *result);
}

bool SetInitialRegisters(Dwfl_Thread* thread, void* arg) {
  const platform::FaultRegisters& r = static_cast<Impl*>(arg)->registers;
  // In x86-64 DWARF register order: 0 to 7 are rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, then r8 to
  // r15, and rip sits in column 16, the return address.
  const Dwarf_Word dwarfOrder[FrameRegisters::kCount] = {r.rax, r.rdx, r.rcx, r.rbx, r.rsi, r.rdi,
                                                         r.rbp, r.rsp, r.r8,  r.r9,  r.r10, r.r11,
                                                         r.r12, r.r13, r.r14, r.r15, r.rip};
  return dwfl_thread_state_registers(thread, 0, FrameRegisters::kCount, dwarfOrder);
}

// Only the next-thread, memory-read and initial-register callbacks are given.
const Dwfl_Thread_Callbacks kThreadCallbacks = {NextThread, nullptr, ReadWord, SetInitialRegisters, nullptr, nullptr};

struct Collector {
  std::vector<RawFrame> frames;
  std::size_t limit = 0;
};

// Stops the walk when the pc cannot be had or the limit is reached. Registers the unwinder does
// not know are left unset in the frame.
int CollectFrame(Dwfl_Frame* state, void* arg) {
  auto* collector = static_cast<Collector*>(arg);
  RawFrame frame;
  if (!dwfl_frame_pc(state, &frame.pc, &frame.activation)) return DWARF_CB_ABORT;
  for (unsigned regno = 0; regno < FrameRegisters::kCount; ++regno) {
    Dwarf_Word value = 0;
    if (dwfl_frame_reg(state, regno, &value) == 0) frame.registers.Set(regno, value);
  }
  collector->frames.push_back(frame);
  return collector->frames.size() < collector->limit ? DWARF_CB_OK : DWARF_CB_ABORT;
}

// The canonical frame address from the call frame information, for the outermost frame,
// which has no caller to take it from.
std::optional<std::uint64_t> FrameAddressFromCfi(Dwfl_Module* module, Dwarf_Addr pc, const FrameRegisters& regs) {
  Dwarf_Addr bias = 0;
  // .eh_frame is tried first, then .debug_frame.
  Dwarf_CFI* cfi = dwfl_module_eh_cfi(module, &bias);
  if (cfi == nullptr) cfi = dwfl_module_dwarf_cfi(module, &bias);
  Dwarf_Frame* frame = nullptr;
  // CFI lookups take the module-relative address, pc less the bias.
  if (cfi == nullptr || dwarf_cfi_addrframe(cfi, pc - bias, &frame) != 0) return std::nullopt;
  Dwarf_Op* ops = nullptr;
  std::size_t count = 0;
  std::optional<std::uint64_t> address;
  // Only a CFA that is one register plus an offset is understood: DW_OP_breg7 with number 16 gives
  // rsp + 16. Any other form gives nullopt.
  if (dwarf_frame_cfa(frame, &ops, &count) == 0 && count == 1 && ops[0].atom >= DW_OP_breg0 &&
      ops[0].atom <= DW_OP_breg31) {
    if (auto base = regs.Get(ops[0].atom - DW_OP_breg0)) address = *base + static_cast<Dwarf_Sword>(ops[0].number);
  }
  // dwarf_cfi_addrframe allocates the frame with malloc; the caller frees it.
  std::free(frame);
  return address;
}

// A return address points past the call and may already fall in the next line or function; one
// byte back lands inside the call instruction.
Dwarf_Addr LookupPc(const RawFrame& frame) { return frame.activation ? frame.pc : frame.pc - 1; }

// A frame's canonical frame address is its caller's stack pointer.
void SetFrameAddresses(Dwfl* dwfl, std::vector<RawFrame>& frames) {
  // Each frame but the last takes its caller's restored stack pointer, which is the next frame's
  // rsp.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    RawFrame& frame = frames[i];
    if (i + 1 < frames.size()) {
      frame.registers.frameAddress = frames[i + 1].registers.Get(FrameRegisters::kStackPointer);
    } else if (Dwfl_Module* module = dwfl_addrmodule(dwfl, LookupPc(frame))) {
      frame.registers.frameAddress = FrameAddressFromCfi(module, LookupPc(frame), frame.registers);
    }
  }
}

// Only sections that take memory (SHF_ALLOC) count, and the first one that holds the address in
// section order wins.
std::optional<LogicalAddress> SectionOf(Elf* elf, Dwarf_Addr linkAddress) {
  Elf_Scn* section = nullptr;
  while ((section = elf_nextscn(elf, section)) != nullptr) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr || (header.sh_flags & SHF_ALLOC) == 0) continue;
    // Both ends belong to the section: an address just past its end still names it.
    if (header.sh_addr <= linkAddress && linkAddress <= header.sh_addr + header.sh_size) {
      return LogicalAddress{"", static_cast<unsigned>(elf_ndxscn(section)), linkAddress - header.sh_addr};
    }
  }
  return std::nullopt;
}

void DescribeSymbol(Dwfl_Module* module, const RawFrame& raw, StackFrame& frame) {
  GElf_Off offset = 0;
  GElf_Sym symbol;
  const Dwarf_Addr pc = LookupPc(raw);
  // The displacement is measured from the real pc: with a symbol at 0x1000 and return address
  // 0x1025, the lookup pc is 0x1024, the offset is 0x24, and the displacement is 0x25.
  if (const char* name = dwfl_module_addrinfo(module, pc, &offset, &symbol, nullptr, nullptr, nullptr)) {
    frame.function = Demangle(name);
    frame.displacement = offset + (raw.pc - pc);
  }
  Dwarf_Addr bias = 0;
  Dwarf_Die* unit = UnitAt(module, pc, &bias);
  Dwarf_Line* line = unit ? dwarf_getsrc_die(unit, pc - bias) : nullptr;
  int number = 0;
  if (line == nullptr || dwarf_lineno(line, &number) != 0) return;
  if (const char* file = dwarf_linesrc(line, nullptr, nullptr)) {
    frame.sourceFile = file;
    frame.line = static_cast<unsigned>(number);
  }
}

}  // namespace

CrashedProcess::CrashedProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CrashedProcess::~CrashedProcess() = default;

// Any failed step returns nullptr; the Impl destructor then ends the Dwfl.
std::unique_ptr<CrashedProcess> CrashedProcess::Open(const platform::FaultRecord& record) {
  auto impl = std::make_unique<Impl>();
  const int processId = record.processId;
  impl->processId = processId;
  impl->threadId = record.threadId;
  impl->registers = record.registers;
  // Captures the process id by value, so the reader does not depend on the record.
  impl->read = [processId](std::uint64_t address, void* buffer, std::size_t size) {
    return platform::ReadProcessMemory(processId, address, buffer, size);
  };
  impl->dwfl = dwfl_begin(&kCallbacks);
  if (impl->dwfl == nullptr) return nullptr;
  dwfl_report_begin(impl->dwfl);
  const int reported = dwfl_linux_proc_report(impl->dwfl, processId);
  // Both the report and its end must succeed, or no modules can be trusted to be complete.
  if (dwfl_report_end(impl->dwfl, nullptr, nullptr) != 0 || reported != 0) return nullptr;
  // impl.get() stays valid after impl moves into the CrashedProcess below.
  if (!dwfl_attach_state(impl->dwfl, nullptr, processId, &kThreadCallbacks, impl.get())) return nullptr;
  return std::unique_ptr<CrashedProcess>(new CrashedProcess(std::move(impl)));
}

// The section lookup takes the link address, the runtime address less the module's bias.
LogicalAddress CrashedProcess::Locate(std::uint64_t address) const {
  Dwfl_Module* module = dwfl_addrmodule(impl_->dwfl, address);
  if (module == nullptr) return {};
  Dwarf_Addr bias = 0;
  Elf* elf = dwfl_module_getelf(module, &bias);
  const char* name = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (elf == nullptr || name == nullptr) return {};
  std::optional<LogicalAddress> location = SectionOf(elf, address - bias);
  if (!location) return {};
  location->module = name;
  return *location;
}

bool CrashedProcess::WalkStack(std::size_t maxFrames, const std::function<void(const StackFrame&)>& visit) {
  Collector collector;
  collector.limit = maxFrames + 1;  // one more tells whether the stack goes on, and gives the last address
  // The return value is not checked: whatever frames were collected before a stop are still
  // described.
  dwfl_getthread_frames(impl_->dwfl, impl_->threadId, CollectFrame, &collector);
  SetFrameAddresses(impl_->dwfl, collector.frames);
  for (std::size_t i = 0; i < collector.frames.size() && i < maxFrames; ++i) {
    const RawFrame& raw = collector.frames[i];
    StackFrame frame;
    frame.pc = raw.pc;
    frame.frameAddress = raw.registers.frameAddress.value_or(0);
    // The location uses the real pc, while symbol, line and variables use the lookup pc.
    frame.location = Locate(raw.pc);
    if (Dwfl_Module* module = dwfl_addrmodule(impl_->dwfl, LookupPc(raw))) {
      DescribeSymbol(module, raw, frame);
      frame.variables = FormatFrameVariables(module, LookupPc(raw), raw.registers, impl_->read);
    }
    visit(frame);
  }
  // True only when the extra frame from the limit of maxFrames + 1 was reached.
  return collector.frames.size() > maxFrames;
}

}  // namespace diag
