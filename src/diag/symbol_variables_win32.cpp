#include "diag/symbol_variables_win32.h"

#include <dbghelp.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "diag/variable_text.h"
#include "platform/text.h"

namespace diag {
namespace {

constexpr ULONG kMaxSymbolSize = 200;
constexpr DWORD kMaxMembers = 1024;
constexpr int kMaxTypeChain = 64;

// The debug-help library's symbol tags, base types and data kinds that a report tells apart.
enum : DWORD {
  kTagFunction = 5,
  kTagData = 7,
  kTagPublicSymbol = 10,
  kTagUdt = 11,
  kTagEnum = 12,
  kTagPointerType = 14,
  kTagBaseType = 16,
  kTagTypedef = 17,
  kTagBaseClass = 18,
};
enum : DWORD { kBaseChar = 2, kBaseInt = 6, kBaseUInt = 7, kBaseFloat = 8, kBaseLong = 13, kBaseULong = 14 };
constexpr DWORD kDataIsMember = 7;

// CodeView's numbers of the x86-64 general registers, in the order of the context's fields.
constexpr ULONG kFirstRegister = 328;  // rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, r8 ... r15
constexpr ULONG kStackPointer = 335;

std::optional<std::uint64_t> RegisterValue(const CONTEXT& c, ULONG regno) {
  const DWORD64 values[] = {c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi, c.Rbp, c.Rsp,
                            c.R8,  c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15};
  if (regno < kFirstRegister || regno >= kFirstRegister + std::size(values)) return std::nullopt;
  return values[regno - kFirstRegister];
}

// The type information of one module.
class Types {
 public:
  Types(HANDLE process, DWORD64 module) : process_(process), module_(module) {}

  template <typename T>
  std::optional<T> Get(ULONG type, IMAGEHLP_SYMBOL_TYPE_INFO what) const {
    T value{};
    if (!::SymGetTypeInfo(process_, module_, type, what, &value)) return std::nullopt;
    return value;
  }
  DWORD Tag(ULONG type) const { return Get<DWORD>(type, TI_GET_SYMTAG).value_or(0); }
  ULONG64 Length(ULONG type) const { return Get<ULONG64>(type, TI_GET_LENGTH).value_or(0); }
  std::optional<ULONG> Target(ULONG type) const { return Get<DWORD>(type, TI_GET_TYPEID); }

  std::string Name(ULONG type) const {
    WCHAR* name = nullptr;
    if (!::SymGetTypeInfo(process_, module_, type, TI_GET_SYMNAME, &name) || name == nullptr) return {};
    const std::wstring_view text(name);
    std::string utf8 = platform::WideToUtf8(std::u16string(text.begin(), text.end()));
    ::LocalFree(name);
    return utf8;
  }

  std::vector<ULONG> Children(ULONG type) const {
    const DWORD count = std::min(Get<DWORD>(type, TI_GET_CHILDRENCOUNT).value_or(0), kMaxMembers);
    if (count == 0) return {};
    std::vector<char> storage(sizeof(TI_FINDCHILDREN_PARAMS) + count * sizeof(ULONG));
    auto* params = reinterpret_cast<TI_FINDCHILDREN_PARAMS*>(storage.data());
    params->Count = count;
    params->Start = 0;
    if (!::SymGetTypeInfo(process_, module_, type, TI_FINDCHILDREN, params)) return {};
    return std::vector<ULONG>(params->ChildId, params->ChildId + count);
  }

  // Typedefs do not change how a value looks.
  ULONG Strip(ULONG type) const {
    for (int i = 0; i < kMaxTypeChain && Tag(type) == kTagTypedef; ++i) {
      const std::optional<ULONG> next = Target(type);
      if (!next) break;
      type = *next;
    }
    return type;
  }

 private:
  HANDLE process_;
  DWORD64 module_;
};

using Member = VariableMember<ULONG>;

ValueKind Classify(const Types& types, ULONG type) {
  type = types.Strip(type);
  const DWORD tag = types.Tag(type);
  if (tag == kTagPointerType) {
    const std::optional<ULONG> target = types.Target(type);
    if (!target) return ValueKind::Other;
    const ULONG pointee = types.Strip(*target);
    const bool isChar = types.Tag(pointee) == kTagBaseType &&
                        types.Get<DWORD>(pointee, TI_GET_BASETYPE).value_or(0) == kBaseChar;
    return isChar ? ValueKind::CharPointer : ValueKind::Other;
  }
  if (tag == kTagEnum) {
    const std::optional<ULONG> underlying = types.Target(type);
    return underlying ? Classify(types, *underlying) : ValueKind::Other;
  }
  if (tag != kTagBaseType) return ValueKind::Other;
  switch (types.Get<DWORD>(type, TI_GET_BASETYPE).value_or(0)) {
    case kBaseFloat: return ValueKind::Float;
    case kBaseInt:
    case kBaseLong: return ValueKind::Signed;
    case kBaseUInt:
    case kBaseULong: return ValueKind::Unsigned;
    default: return ValueKind::Other;
  }
}

// A name without the namespaces and classes around it, as Linux reports name types.
std::string Unqualified(const std::string& name) {
  int nesting = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '<') ++nesting;
    if (name[i] == '>') --nesting;
    if (nesting == 0 && name[i] == ':' && name[i + 1] == ':') start = i + 2;
  }
  return name.substr(start);
}

// The name of a structure, union, class or enumeration; empty for other types.
std::string TypeName(const Types& types, ULONG type) {
  type = types.Strip(type);
  const DWORD tag = types.Tag(type);
  return tag == kTagUdt || tag == kTagEnum ? Unqualified(types.Name(type)) : "";
}

std::vector<Member> MembersOf(const Types& types, ULONG type) {
  type = types.Strip(type);
  std::vector<Member> members;
  if (types.Tag(type) != kTagUdt) return members;
  for (ULONG child : types.Children(type)) {
    const DWORD tag = types.Tag(child);
    const bool field = tag == kTagData && types.Get<DWORD>(child, TI_GET_DATAKIND) == kDataIsMember;
    if (!field && tag != kTagBaseClass) continue;  // static members have no place in the value
    const std::optional<ULONG> memberType = types.Target(child);
    if (!memberType) continue;
    Member member;
    member.type = *memberType;
    member.offset = types.Get<DWORD>(child, TI_GET_OFFSET).value_or(0);
    member.name = field ? types.Name(child) : TypeName(types, member.type);
    member.bitField = field && types.Get<DWORD>(child, TI_GET_BITPOSITION).has_value();
    members.push_back(member);
  }
  return members;
}

// The types of one module's symbols, as the report's text asks about them.
struct ModuleTypes {
  using Type = ULONG;
  const Types& types;
  std::vector<Member> Members(ULONG type) const { return MembersOf(types, type); }
  ValueKind Kind(ULONG type) const { return Classify(types, type); }
  std::size_t Size(ULONG type) const { return types.Length(type); }
  std::string Name(ULONG type) const { return TypeName(types, type); }
};

struct Scope {
  HANDLE process;
  std::uint64_t frameAddress;
  std::optional<ULONG> frameRegister;
  const CONTEXT& context;
  const MemoryReader& read;
  std::vector<std::string>& lines;
};

// Where a variable lives: frame-relative, register-relative or static. A value held in a
// register has no address and gets no line.
std::optional<std::uint64_t> VariableAddress(const SYMBOL_INFOW& symbol, const Scope& scope) {
  if (symbol.Flags & SYMFLAG_REGISTER) return std::nullopt;
  if (symbol.Flags & SYMFLAG_FRAMEREL) return scope.frameAddress + symbol.Address;
  if (symbol.Flags & SYMFLAG_REGREL) {
    // The compiler places a function's variables relative to its frame register where it has
    // one; Wine's symbol engine reads every such place as relative to the stack pointer.
    const ULONG regno =
        symbol.Register == kStackPointer && scope.frameRegister ? *scope.frameRegister : symbol.Register;
    const std::optional<std::uint64_t> base = RegisterValue(scope.context, regno);
    if (!base) return std::nullopt;
    return *base + symbol.Address;
  }
  return symbol.Address;
}

std::optional<std::string> FormatSymbolLine(const SYMBOL_INFOW& symbol, const Scope& scope) {
  const bool parameter = symbol.Flags & SYMFLAG_PARAMETER;
  const bool local = symbol.Flags & SYMFLAG_LOCAL;
  if (!parameter && !local) return std::nullopt;  // the function itself, or a static
  if (symbol.Size == 0 || symbol.Size > kMaxSymbolSize || symbol.Tag == kTagFunction ||
      symbol.Tag == kTagPublicSymbol) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> address = VariableAddress(symbol, scope);
  if (!address) return std::nullopt;
  const Types types(scope.process, symbol.ModBase);
  const std::wstring_view name(symbol.Name, symbol.NameLen);
  return VariableLine(parameter, platform::WideToUtf8(std::u16string(name.begin(), name.end())), symbol.Size,
                      ModuleTypes{types}, symbol.TypeIndex, *address, scope.read);
}

BOOL CALLBACK OnSymbol(PSYMBOL_INFOW symbol, ULONG, PVOID context) {
  const Scope& scope = *static_cast<const Scope*>(context);
  if (std::optional<std::string> line = FormatSymbolLine(*symbol, scope)) scope.lines.push_back(std::move(*line));
  return TRUE;
}

}  // namespace

namespace {

// The register a function's prologue sets up as its frame pointer, from its unwind information.
std::optional<ULONG> FrameRegister(HANDLE process, std::uint64_t pc, const MemoryReader& read) {
  const auto* function = static_cast<const IMAGE_RUNTIME_FUNCTION_ENTRY*>(::SymFunctionTableAccess64(process, pc));
  const DWORD64 module = ::SymGetModuleBase64(process, pc);
  std::uint8_t header[4];  // version and flags, prologue size, unwind code count, frame register
  if (function == nullptr || module == 0 || !read(module + function->UnwindData, header, sizeof header)) {
    return std::nullopt;
  }
  // The unwind information numbers registers rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8 ... r15.
  constexpr ULONG kCodeViewNumber[16] = {328, 330, 331, 329, 335, 334, 332, 333,
                                         336, 337, 338, 339, 340, 341, 342, 343};
  const unsigned frameRegister = header[3] & 0x0F;
  if (frameRegister == 0) return std::nullopt;
  return kCodeViewNumber[frameRegister];
}

}  // namespace

std::vector<std::string> SymbolVariables(HANDLE process, std::uint64_t pc, std::uint64_t frameAddress,
                                         const CONTEXT& context, const MemoryReader& read) {
  std::vector<std::string> lines;
  IMAGEHLP_STACK_FRAME frame{};
  frame.InstructionOffset = pc;
  frame.FrameOffset = frameAddress;
  frame.StackOffset = context.Rsp;
  // The scope is the one set before when it did not change, which the library reports as failure.
  if (!::SymSetContext(process, &frame, nullptr) && ::GetLastError() != ERROR_SUCCESS) return lines;
  Scope scope{process, frameAddress, FrameRegister(process, pc, read), context, read, lines};
  ::SymEnumSymbolsW(process, 0, nullptr, OnSymbol, &scope);
  return lines;
}

}  // namespace diag
