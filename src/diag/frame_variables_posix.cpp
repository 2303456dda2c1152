/*
 * Lists the parameters and local variables visible at a program counter, one formatted line each,
 * from a module's DWARF debug information. FormatFrameVariables finds the compilation unit and
 * collects the scopes that hold the address, innermost first. It then picks the innermost
 * function, inlined or not, and the real subprogram whose frame base the locations refer to. Each
 * variable in those scopes is placed in memory through the frame's registers, its canonical frame
 * address or the load bias, and handed with the DwarfTypes adapter to VariableLine.
 */
#include "diag/frame_variables_posix.h"

#include <dwarf.h>
#include <elfutils/libdw.h>

#include <initializer_list>
#include <optional>

#include "diag/debug_unit_posix.h"
#include "diag/variable_text.h"

namespace diag {
namespace {

// Variables whose type is larger than this many bytes, or of unknown size, get no line.
constexpr Dwarf_Word kMaxSymbolSize = 200;
// Caps how many members of one structure are listed.
constexpr std::size_t kMaxMembers = 1024;
// Bounds walks along typedef and qualifier chains, so a cyclic or very deep chain still ends.
constexpr int kMaxTypeChain = 64;

// What a variable's location may refer to in one frame.
struct FrameContext {
  Dwarf_Addr pc;        // relative to the module's debug information
  Dwarf_Addr bias;      // where the module was loaded, relative to its link addresses
  Dwarf_Die* function;  // the subprogram, whose frame base the locations use
  const FrameRegisters& registers;
  const MemoryReader& read;
};

using Member = VariableMember<Dwarf_Die>;

// dwarf_attr_integrate also looks through DW_AT_abstract_origin and DW_AT_specification, so
// entries split across declarations still yield a type; false for entries with none, such as void.
bool TypeOf(Dwarf_Die* die, Dwarf_Die* type) {
  Dwarf_Attribute attribute;
  return dwarf_attr_integrate(die, DW_AT_type, &attribute) != nullptr && dwarf_formref_die(&attribute, type) != nullptr;
}

bool IsQualifier(int tag) {
  return tag == DW_TAG_typedef || tag == DW_TAG_const_type || tag == DW_TAG_volatile_type ||
         tag == DW_TAG_restrict_type || tag == DW_TAG_atomic_type;
}

bool IsStructured(int tag) {
  return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

// Typedefs and qualifiers do not change how a value looks.
Dwarf_Die Strip(Dwarf_Die type) {
  Dwarf_Die next;
  // Stops at a qualifier with no underlying type, as in const void, and returns that qualifier
  // itself.
  for (int i = 0; i < kMaxTypeChain && IsQualifier(dwarf_tag(&type)) && TypeOf(&type, &next); ++i) type = next;
  return type;
}

std::optional<Dwarf_Word> Encoding(Dwarf_Die& type) {
  Dwarf_Attribute attribute;
  Dwarf_Word encoding = 0;
  // Only base types carry an encoding; pointers, structures and enumerations give nullopt.
  if (dwarf_tag(&type) != DW_TAG_base_type || !dwarf_attr(&type, DW_AT_encoding, &attribute) ||
      dwarf_formudata(&attribute, &encoding) != 0) {
    return std::nullopt;
  }
  return encoding;
}

Dwarf_Word SizeOf(Dwarf_Die type) {
  Dwarf_Word size = 0;
  return dwarf_aggregate_size(&type, &size) == 0 ? size : 0;
}

bool IsCharType(Dwarf_Die type) {
  type = Strip(type);
  const std::optional<Dwarf_Word> encoding = Encoding(type);
  if (!encoding) return false;
  // A one-byte UTF type such as char8_t counts as a character; two- and four-byte UTF types do
  // not.
  return *encoding == DW_ATE_signed_char || *encoding == DW_ATE_unsigned_char ||
         (*encoding == DW_ATE_UTF && SizeOf(type) == 1);
}

ValueKind Classify(Dwarf_Die type) {
  type = Strip(type);
  const int tag = dwarf_tag(&type);
  Dwarf_Die target;
  if (tag == DW_TAG_pointer_type) {
    // Only a pointer whose target, after qualifiers, is a character type is a character pointer:
    // const char* is, while int* and void* are not.
    return TypeOf(&type, &target) && IsCharType(target) ? ValueKind::CharPointer : ValueKind::Other;
  }
  // An enumeration takes the kind of its underlying integer type, when DWARF records one.
  if (tag == DW_TAG_enumeration_type) return TypeOf(&type, &target) ? Classify(target) : ValueKind::Other;
  // Booleans, characters and types without an encoding fall through to Other.
  switch (Encoding(type).value_or(0)) {
    case DW_ATE_float: return ValueKind::Float;
    case DW_ATE_signed: return ValueKind::Signed;
    case DW_ATE_unsigned: return ValueKind::Unsigned;
    default: return ValueKind::Other;
  }
}

// The name of a structure, union, class or enumeration (or of the typedef that names an
// anonymous one); empty for other types, whose values speak for themselves.
std::string TypeName(Dwarf_Die type) {
  const char* name = nullptr;
  for (int i = 0; i < kMaxTypeChain; ++i) {
    const int tag = dwarf_tag(&type);
    // Keeps the first name met on the way down, so a typedef naming an anonymous struct lends it
    // its name.
    if (name == nullptr && (tag == DW_TAG_typedef || IsStructured(tag) || tag == DW_TAG_enumeration_type)) {
      name = dwarf_diename(&type);
    }
    Dwarf_Die next;
    if (!IsQualifier(tag) || !TypeOf(&type, &next)) break;
    type = next;
  }
  const int tag = dwarf_tag(&type);
  // The name survives only if the chain ends at a structured or enumeration type: typedef struct
  // {...} Foo gives Foo, typedef int Count gives an empty string.
  return name != nullptr && (IsStructured(tag) || tag == DW_TAG_enumeration_type) ? name : "";
}

bool MemberOffset(Dwarf_Die* member, Dwarf_Word& offset) {
  Dwarf_Attribute attribute;
  offset = 0;
  // With no location, the offset stays 0, as every member of a union starts at the value's start.
  if (!dwarf_attr(member, DW_AT_data_member_location, &attribute)) return true;  // a union's member
  if (dwarf_formudata(&attribute, &offset) == 0) return true;
  Dwarf_Op* ops = nullptr;
  std::size_t count = 0;
  // Besides a plain constant, only a single DW_OP_plus_uconst expression is understood; anything
  // else makes the member unreadable.
  if (dwarf_getlocation(&attribute, &ops, &count) != 0 || count != 1 || ops[0].atom != DW_OP_plus_uconst) return false;
  offset = ops[0].number;
  return true;
}

std::optional<Member> ReadMember(Dwarf_Die* child) {
  const int tag = dwarf_tag(child);
  if ((tag != DW_TAG_member && tag != DW_TAG_inheritance) || dwarf_hasattr(child, DW_AT_declaration)) {
    return std::nullopt;  // static members have no place in the value
  }
  Member member;
  Dwarf_Word offset = 0;
  if (!TypeOf(child, &member.type) || !MemberOffset(child, offset)) return std::nullopt;
  member.offset = offset;
  const char* name = tag == DW_TAG_member ? dwarf_diename(child) : nullptr;
  // A base class appears as DW_TAG_inheritance and is listed under its class's name; an unnamed
  // member gets an empty name.
  member.name = tag == DW_TAG_inheritance ? TypeName(member.type) : (name ? name : "");
  // Bit-fields are marked, since their byte offset alone does not give their value.
  member.bitField = dwarf_hasattr(child, DW_AT_bit_size) || dwarf_hasattr(child, DW_AT_data_bit_offset);
  return member;
}

std::vector<Member> MembersOf(Dwarf_Die type) {
  type = Strip(type);
  std::vector<Member> members;
  Dwarf_Die child;
  // Types other than structures, classes and unions, and ones with no children, have no members.
  if (!IsStructured(dwarf_tag(&type)) || dwarf_child(&type, &child) != 0) return members;
  do {
    if (std::optional<Member> member = ReadMember(&child)) members.push_back(*member);
  } while (members.size() < kMaxMembers && dwarf_siblingof(&child, &child) == 0);
  return members;
}

// The types of the DWARF debug information, as the report's text asks about them.
struct DwarfTypes {
  using Type = Dwarf_Die;
  // Adapts the helpers above to the questions VariableLine asks about a type.
  std::vector<Member> Members(const Dwarf_Die& type) const { return MembersOf(type); }
  ValueKind Kind(const Dwarf_Die& type) const { return Classify(type); }
  std::size_t Size(const Dwarf_Die& type) const { return SizeOf(type); }
  std::string Name(const Dwarf_Die& type) const { return TypeName(type); }
};

const Dwarf_Op* SingleOperation(Dwarf_Attribute* attribute, Dwarf_Addr pc) {
  Dwarf_Op* ops = nullptr;
  std::size_t count = 0;
  // With a location list, the expression valid at pc is chosen; only expressions of exactly one
  // operation are handled, others yield nullptr.
  if (dwarf_getlocation_addr(attribute, pc, &ops, &count, 1) != 1 || count != 1) return nullptr;
  return ops;
}

std::optional<Dwarf_Addr> RegisterRelative(const Dwarf_Op& op, const FrameContext& frame) {
  if (op.atom < DW_OP_breg0 || op.atom > DW_OP_breg31) return std::nullopt;
  // Register numbers past FrameRegisters::kCount, or registers the unwinder did not recover, give
  // no address.
  const std::optional<std::uint64_t> base = frame.registers.Get(op.atom - DW_OP_breg0);
  if (!base) return std::nullopt;
  // The offset is stored unsigned; the signed cast makes DW_OP_breg7 -16 with rsp 0x7ffe1000 give
  // 0x7ffe0ff0.
  return *base + static_cast<Dwarf_Sword>(op.number);
}

std::optional<Dwarf_Addr> FrameBase(const FrameContext& frame) {
  Dwarf_Attribute attribute;
  if (!dwarf_attr_integrate(frame.function, DW_AT_frame_base, &attribute)) return std::nullopt;
  const Dwarf_Op* op = SingleOperation(&attribute, frame.pc);
  if (op == nullptr) return std::nullopt;
  // With DW_OP_call_frame_cfa the base is the canonical frame address, nullopt when it was not
  // recovered.
  if (op->atom == DW_OP_call_frame_cfa) return frame.registers.frameAddress;
  // DW_OP_regN means the register's value is itself the base.
  if (op->atom >= DW_OP_reg0 && op->atom <= DW_OP_reg31) return frame.registers.Get(op->atom - DW_OP_reg0);
  return RegisterRelative(*op, frame);
}

// Where a variable lives: frame-relative, register-relative or static. A value held in a
// register or computed by an expression has no address and gets no line.
std::optional<Dwarf_Addr> VariableAddress(Dwarf_Die* variable, const FrameContext& frame) {
  Dwarf_Attribute attribute;
  if (!dwarf_attr(variable, DW_AT_location, &attribute)) return std::nullopt;
  const Dwarf_Op* op = SingleOperation(&attribute, frame.pc);
  if (op == nullptr) return std::nullopt;
  if (op->atom == DW_OP_fbreg) {
    const std::optional<Dwarf_Addr> base = FrameBase(frame);
    if (!base) return std::nullopt;
    // For example a frame base of 0x7ffe2000 and DW_OP_fbreg -24 place the variable at 0x7ffe1fe8.
    return *base + static_cast<Dwarf_Sword>(op->number);
  }
  // A static variable's link-time address, moved by the module's load bias to where it lives now.
  if (op->atom == DW_OP_addr) return op->number + frame.bias;
  return RegisterRelative(*op, frame);
}

std::optional<std::string> FormatSymbolLine(Dwarf_Die* variable, const FrameContext& frame) {
  const int tag = dwarf_tag(variable);
  if (tag != DW_TAG_formal_parameter && tag != DW_TAG_variable) return std::nullopt;
  Dwarf_Die type;
  if (!TypeOf(variable, &type)) return std::nullopt;
  const Dwarf_Word size = SizeOf(type);
  // Zero means the size could not be computed.
  if (size == 0 || size > kMaxSymbolSize) return std::nullopt;
  const std::optional<Dwarf_Addr> address = VariableAddress(variable, frame);
  if (!address) return std::nullopt;
  const char* name = dwarf_diename(variable);
  return VariableLine(tag == DW_TAG_formal_parameter, name ? name : "", size, DwarfTypes{}, type, *address,
                      frame.read);
}

void AppendScopeVariables(Dwarf_Die* scope, const FrameContext& frame, std::vector<std::string>& lines) {
  Dwarf_Die child;
  // Only direct children are read; nested blocks come in as scopes of their own.
  if (dwarf_child(scope, &child) != 0) return;
  do {
    if (std::optional<std::string> line = FormatSymbolLine(&child, frame)) lines.push_back(std::move(*line));
  } while (dwarf_siblingof(&child, &child) == 0);
}

bool IsTypeScope(int tag) { return tag == DW_TAG_namespace || IsStructured(tag); }

bool IsCodeScope(int tag) {
  return tag == DW_TAG_subprogram || tag == DW_TAG_lexical_block || tag == DW_TAG_inlined_subroutine;
}

// The scopes that contain pc below parent, innermost first. Functions may sit inside
// namespaces and classes (clang puts them there), which have no addresses of their own.
bool FindScopes(Dwarf_Die* parent, Dwarf_Addr pc, std::vector<Dwarf_Die>& scopes) {
  Dwarf_Die child;
  if (dwarf_child(parent, &child) != 0) return false;
  do {
    const int tag = dwarf_tag(&child);
    // Namespaces and classes have no address range, so they are searched through; the first that
    // holds pc ends the search.
    if (IsTypeScope(tag) && FindScopes(&child, pc, scopes)) return true;
    if (IsCodeScope(tag) && dwarf_haspc(&child, pc) == 1) {
      // Recursing before the push puts inner scopes first: a block b inside function f holding pc
      // gives {b, f}.
      FindScopes(&child, pc, scopes);
      scopes.push_back(child);
      return true;
    }
  } while (dwarf_siblingof(&child, &child) == 0);
  return false;
}

int FirstScope(std::vector<Dwarf_Die>& scopes, std::initializer_list<int> tags) {
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    for (int tag : tags) {
      if (dwarf_tag(&scopes[i]) == tag) return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

std::vector<std::string> FormatFrameVariables(Dwfl_Module* module, Dwarf_Addr pc, const FrameRegisters& registers,
                                              const MemoryReader& read) {
  std::vector<std::string> lines;
  Dwarf_Addr bias = 0;
  Dwarf_Die* unit = UnitAt(module, pc, &bias);
  if (unit == nullptr) return lines;
  std::vector<Dwarf_Die> scopes;
  // Scope ranges use link-time addresses, so the bias is taken off before the search.
  FindScopes(unit, pc - bias, scopes);
  // Inside inlined code this is the inlined subroutine, while function is the enclosing real
  // subprogram, whose frame and frame base the inlined code shares.
  const int innermost = FirstScope(scopes, {DW_TAG_subprogram, DW_TAG_inlined_subroutine});
  const int function = FirstScope(scopes, {DW_TAG_subprogram});
  if (innermost < 0 || function < 0) return lines;
  // Scopes outside the innermost function, such as the function an inline was expanded into, are
  // not listed.
  const FrameContext frame{pc - bias, bias, &scopes[static_cast<std::size_t>(function)], registers, read};
  // The function's own parameters and locals first, then those of the blocks inside it.
  for (int i = innermost; i >= 0; --i) AppendScopeVariables(&scopes[static_cast<std::size_t>(i)], frame, lines);
  return lines;
}

}  // namespace diag
