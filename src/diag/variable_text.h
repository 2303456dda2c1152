// The text a report gives one parameter or local, the same on every system: each system's
// reader of debug information supplies the types (Types, below), this lays out the text.
//
// Types provides, for its own handle of a type, Types::Type:
//   std::vector<VariableMember<Type>> Members(Type)  the members of a structure, else none
//   ValueKind Kind(Type)                             how a basic value of the type is shown
//   std::size_t Size(Type)                           its size in bytes
//   std::string Name(Type)                           a structure's or enumeration's name, else ""
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/value_format.h"

namespace diag {

template <typename Type>
struct VariableMember {
  std::string name;  // a base class is named after its type
  Type type;
  std::uint64_t offset = 0;
  bool bitField = false;
};

// " name", then for a structure a line per member, each one tab deeper than its parent.
template <typename Types>
void AppendMembers(std::string& out, const Types& types, const std::string& name, const typename Types::Type& type,
                   int depth, std::uint64_t address, const MemoryReader& read) {
  if (!name.empty()) out += " " + name;
  const auto members = types.Members(type);
  if (members.empty()) return;
  out += "\r\n";
  for (const auto& member : members) {
    out.append(static_cast<std::size_t>(depth) + 2, '\t');
    AppendMembers(out, types, member.name, member.type, depth + 1, address + member.offset, read);
    if (!types.Members(member.type).empty()) continue;
    // A bit field's bits are not a whole value of its type.
    if (!member.bitField) {
      out += FormatBasicValue(types.Kind(member.type), types.Size(member.type), address + member.offset, read);
    }
    out += "\r\n";
  }
}

// "Parameter 'name'(size) = value" or "Local ...": a structure shows its type's name and then
// one line per member.
template <typename Types>
std::string VariableLine(bool parameter, std::string_view name, std::size_t size, const Types& types,
                         const typename Types::Type& type, std::uint64_t address, const MemoryReader& read) {
  std::string line = parameter ? "Parameter '" : "Local '";
  line.append(name) += "'(" + std::to_string(size) + ")";
  AppendMembers(line, types, types.Name(type), type, 0, address, read);
  if (types.Members(type).empty()) line += FormatBasicValue(types.Kind(type), size, address, read);
  return line;
}

}  // namespace diag
