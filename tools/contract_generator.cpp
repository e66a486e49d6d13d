// Build step: turns the declaration of the boundary between the pages and the native side
// (config/contract.json) into the dispatcher's route table, the records' reply texts for the
// native suites, and the pages' command types. A contract that names an unknown kind, lock or
// type is refused with the place it was found, so that nothing is generated from it.
//
//   kelvara_contract_generator --contract F [--commands F.h] [--records F.h] [--pages F.ts]
//                              [--check-pages F.ts]
//
// --check-pages compares the pages' module kept in the repository with what the contract gives
// and fails, saying how to write it again, when they differ.

#include "read_file.h"
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Written beside the target and renamed over it, so that a build never sees half a file, and
// left alone when unchanged, so that nothing that includes it is compiled again.
void write_file(const fs::path& path, const std::string& text) {
  // The error_code overload is used so that a path that cannot be examined counts as absent
  // instead of throwing here.
  std::error_code ec;
  if (fs::exists(path, ec)) {
    try {
      // When the kept text equals the new text, the file and its timestamp are left as they are. A
      // read that throws falls through to writing the file again.
      if (read_file(path) == text) return;
    } catch (const std::exception&) {
    }
  }
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // The temporary sits beside the target, for example "out/commands.h.new", so the rename below
  // stays within one directory.
  const fs::path temp = path.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed write throws before the rename, so the target keeps its old contents.
    if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
  }
  // rename replaces an existing target, so readers see either the old file or the whole new one.
  fs::rename(temp, path);
}

// Every refusal reads as "place: problem", for example "types[2].0: \"id\" twice", and ends the
// run through main.
[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// Refuses when the value is not an object as well as when the key is missing, so callers may pass
// any JSON value.
const Json& member(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) refuse(where, std::string("no \"") + key + "\"");
  return object.at(key);
}

std::string text_member(const Json& object, const char* key, const std::string& where) {
  const Json& v = member(object, key, where);
  if (!v.is_string()) refuse(where, std::string("\"") + key + "\" is not a text");
  return v.get<std::string>();
}

// A missing or non-text "doc" gives an empty string. ts_doc then writes no doc comment for it.
std::string doc_of(const Json& object) {
  return object.is_object() && object.contains("doc") && object.at("doc").is_string()
             ? object.at("doc").get<std::string>()
             : std::string();
}

// ---- the contract as this program reads it ----

// A type expression: a scalar or a declared type by name, or {"list": T}, {"nullable": T},
// {"oneOf": [T, ...]}.
struct Type {
  // A named type uses only `name`. A list or nullable type holds exactly one entry in `items`, and
  // a oneOf type holds two or more.
  enum Kind { named, list, nullable, one_of } kind = named;
  std::string name;
  std::vector<Type> items;
};

struct Field {
  std::string key; // the record's key, or the tuple element's name
  Type type;
  std::string doc;
};

struct Declared {
  std::string name;
  std::string doc;
  bool tuple = false;
  std::vector<Field> fields;
};

struct Argument {
  std::string key;
  std::string kind;
  bool optional = false;
  // This is read only when `optional` is set. Elsewhere it stays false.
  bool default_value = false;
};

struct Command {
  std::string name;
  std::string doc;
  std::string lock;
  std::vector<Argument> arguments;
  Type reply;
};

struct Contract {
  std::map<std::string, std::string> scalars;
  std::map<std::string, std::string> argument_kinds;
  // Kept as a vector, not a map, so that the generated Lock enum follows the contract's order.
  std::vector<std::pair<std::string, std::string>> locks;
  std::vector<Command> commands;
  std::vector<Declared> types;

  // Linear search by name. The pointer stays valid only while `types` is not changed.
  const Declared* find(const std::string& name) const {
    for (const auto& t : types)
      if (t.name == name) return &t;
    return nullptr;
  }
};

// What the generated code knows how to take, hold and write; the contract states which of them
// it uses, and a word outside these is a fault in the contract.
const std::set<std::string> known_scalars{"null", "text", "flag", "float", "number", "integer"};
// Each kind word is written verbatim as the name of the ArgReader method that takes the argument,
// and as the name of the matching C++ and TypeScript type.
const std::set<std::string> known_kinds{"text", "text_list", "usize", "i32", "optional_flag"};
// Each lock word becomes an enumerator of the generated Lock enum.
const std::set<std::string> known_locks{"none", "exclusive"};

Type read_type(const Json& v, const std::string& where) {
  Type t;
  // A bare name is not checked here, because it may name a type declared later. check_type checks
  // it once all types are read.
  if (v.is_string()) {
    t.name = v.get<std::string>();
    return t;
  }
  // Only an object with exactly one member can be a composite type. Anything else falls through to
  // the refusal.
  if (v.is_object() && v.size() == 1) {
    // The object's one member by its iterator: items() is a proxy made for this statement only,
    // and a reference into it would outlive it.
    const auto member = v.begin();
    const std::string key = member.key();
    const Json& inner = member.value();
    if (key == "list" || key == "nullable") {
      t.kind = key == "list" ? Type::list : Type::nullable;
      // The place grows with each level, so an error inside a list field reads like
      // "types[0].1.list".
      t.items.push_back(read_type(inner, where + "." + key));
      return t;
    }
    // A oneOf with fewer than two alternatives, or one that is not an array, is refused below.
    if (key == "oneOf" && inner.is_array() && inner.size() >= 2) {
      t.kind = Type::one_of;
      for (std::size_t i = 0; i < inner.size(); ++i)
        t.items.push_back(read_type(inner[i], where + ".oneOf[" + std::to_string(i) + "]"));
      return t;
    }
  }
  refuse(where, "a type is a name, {\"list\": T}, {\"nullable\": T} or {\"oneOf\": [T, T, ...]}");
}

// The words of one vocabulary with their descriptions, in the contract's order.
std::vector<std::pair<std::string, std::string>> read_words(const Json& root, const char* key,
                                                            const std::set<std::string>& known) {
  std::vector<std::pair<std::string, std::string>> words;
  const Json& v = member(root, key, "contract");
  if (!v.is_object()) refuse(key, "is not an object");
  // nlohmann::ordered_json keeps the contract's member order, so the words come out in the order
  // they were written.
  for (const auto& [word, doc] : v.items()) {
    if (!known.count(word)) refuse(std::string(key) + "." + word, "the generator knows no such word");
    if (!doc.is_string()) refuse(std::string(key) + "." + word, "its description is not a text");
    words.emplace_back(word, doc.get<std::string>());
  }
  return words;
}

// Recurses through list, nullable and oneOf items. The reported place stays that of the whole
// type.
void check_type(const Contract& c, const Type& t, const std::string& where) {
  if (t.kind == Type::named) {
    if (!c.scalars.count(t.name) && !c.find(t.name)) refuse(where, "no scalar or type \"" + t.name + "\"");
    return;
  }
  for (const auto& item : t.items)
    check_type(c, item, where);
}

// Reads in a fixed order: the three vocabularies, then every declared type, then the checks on
// field types, then the commands. Each later step relies on the earlier ones being complete.
Contract read_contract(const Json& root) {
  Contract c;
  for (auto& [word, doc] : read_words(root, "scalars", known_scalars))
    c.scalars[word] = std::move(doc);
  for (auto& [word, doc] : read_words(root, "argumentKinds", known_kinds))
    c.argument_kinds[word] = std::move(doc);
  c.locks = read_words(root, "locks", known_locks);

  const Json& types = member(root, "types", "contract");
  if (!types.is_array()) refuse("types", "is not a list");
  std::set<std::string> names;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::string where = "types[" + std::to_string(i) + "]";
    Declared d;
    d.name = text_member(types[i], "name", where);
    d.doc = doc_of(types[i]);
    // A type's name must be unique and must not shadow a declared scalar. Otherwise a named
    // reference could mean two things.
    if (!names.insert(d.name).second || c.scalars.count(d.name)) refuse(where, "\"" + d.name + "\" twice");
    // The presence of "tuple" selects a tuple. Otherwise the "record" member is required.
    d.tuple = types[i].contains("tuple");
    const Json& fields = member(types[i], d.tuple ? "tuple" : "record", where);
    if (!fields.is_array() || fields.empty()) refuse(where, "its fields are not a list");
    std::set<std::string> keys;
    for (std::size_t j = 0; j < fields.size(); ++j) {
      const std::string at = where + "." + std::to_string(j);
      Field f;
      // Tuple elements are named by "name" and record fields by "key". Both land in Field::key.
      f.key = text_member(fields[j], d.tuple ? "name" : "key", at);
      if (!keys.insert(f.key).second) refuse(at, "\"" + f.key + "\" twice");
      f.type = read_type(member(fields[j], "type", at), at);
      f.doc = doc_of(fields[j]);
      d.fields.push_back(std::move(f));
    }
    c.types.push_back(std::move(d));
  }
  // Field types are checked only after every type is declared, so a field may refer to a type that
  // appears further down.
  for (const auto& d : c.types)
    for (const auto& f : d.fields)
      check_type(c, f.type, d.name + "." + f.key);

  const Json& commands = member(root, "commands", "contract");
  if (!commands.is_array() || commands.empty()) refuse("commands", "is not a list");
  std::set<std::string> command_names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::string where = "commands[" + std::to_string(i) + "]";
    Command cmd;
    cmd.name = text_member(commands[i], "name", where);
    where = cmd.name;
    // The name is emitted unchanged as a C++ identifier (a handler name and the `_empty`/`_filled`
    // constants) and as a TypeScript key, hence this restricted alphabet.
    if (cmd.name.empty() ||
        cmd.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      refuse(where, "a command's name is lower-case letters, digits and \"_\"");
    if (!command_names.insert(cmd.name).second) refuse(where, "declared twice");
    cmd.doc = doc_of(commands[i]);
    cmd.lock = text_member(commands[i], "lock", where);
    if (std::none_of(c.locks.begin(), c.locks.end(), [&](const auto& l) { return l.first == cmd.lock; }))
      refuse(where, "no lock \"" + cmd.lock + "\"");
    const Json& args = member(commands[i], "arguments", where);
    if (!args.is_array()) refuse(where, "its arguments are not a list");
    std::set<std::string> keys;
    for (const auto& a : args) {
      Argument arg;
      arg.key = text_member(a, "key", where);
      arg.kind = text_member(a, "kind", where + "." + arg.key);
      if (!keys.insert(arg.key).second) refuse(where, "argument \"" + arg.key + "\" twice");
      if (!c.argument_kinds.count(arg.kind))
        refuse(where + "." + arg.key, "no argument kind \"" + arg.kind + "\"");
      // Whether an argument is optional is decided only by the "optional_" prefix of its kind. Of
      // the known kinds, only optional_flag has it.
      arg.optional = arg.kind.starts_with("optional_");
      if (arg.optional) {
        // An optional argument needs a JSON boolean "default". A default on any other kind is
        // refused below.
        if (!a.contains("default") || !a.at("default").is_boolean())
          refuse(where + "." + arg.key, "an optional flag needs a \"default\" of true or false");
        arg.default_value = a.at("default").get<bool>();
      } else if (a.contains("default")) {
        refuse(where + "." + arg.key, "only an optional argument has a default");
      }
      cmd.arguments.push_back(std::move(arg));
    }
    // Every type is declared by now, so the reply is checked at once.
    cmd.reply = read_type(member(commands[i], "reply", where), where + ".reply");
    check_type(c, cmd.reply, where + ".reply");
    c.commands.push_back(std::move(cmd));
  }
  return c;
}

// ---- names ----

// log -> LogArgs, loaded_results_top -> LoadedResultsTopArgs.
std::string args_struct(const std::string& command) {
  std::string out;
  bool upper = true;
  for (char ch : command) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    // The cast to unsigned char keeps std::toupper defined for any char value.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
  }
  return out + "Args";
}

// destinationFile -> destination_file.
std::string snake(const std::string& key) {
  std::string out;
  for (char ch : key) {
    // Each capital becomes "_" plus its lower case, so "destinationFile" gives "destination_file",
    // and a leading capital as in "Key" gives "_key".
    if (std::isupper(static_cast<unsigned char>(ch))) {
      out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    } else {
      out += ch;
    }
  }
  return out;
}

// Words filled into lines of at most `width` characters after `lead`.
std::string wrapped(const std::string& text, const std::string& lead, std::size_t width) {
  std::istringstream words(text);
  std::string word, line, out;
  while (words >> word) {
    // A line is flushed before a word that would push it past `width`. With lead "// " (3), a
    // 95-character line and a 5-character word: 3+95+1+5 = 104 > 100, so the word starts a new
    // line. A word longer than the width still goes alone on its own line.
    if (!line.empty() && lead.size() + line.size() + 1 + word.size() > width) {
      out += lead + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // Text with no words gives an empty string.
  if (!line.empty()) out += lead + line + "\n";
  return out;
}

const char* const generated_note = "Generated by tools/contract_generator from config/contract.json";

// ---- the dispatcher's table ----

std::string cpp_type(const std::string& kind) {
  if (kind == "text") return "std::string";
  if (kind == "text_list") return "std::vector<std::string>";
  if (kind == "usize") return "std::uint64_t";
  if (kind == "i32") return "std::int32_t";
  return "bool";
}

// Numbers start at 0 and optional flags at their contract default. Strings and lists rely on
// default construction.
std::string cpp_initial(const Argument& a) {
  if (a.kind == "usize" || a.kind == "i32") return " = 0";
  if (a.optional) return a.default_value ? " = true" : " = false";
  return "";
}

std::string commands_header(const Contract& c) {
  std::ostringstream o;
  o << "// " << generated_note << ": change that file, never this one.\n"
    << "#pragma once\n\n"
    << "#include <array>\n#include <cstdint>\n#include <string>\n#include <string_view>\n"
    << "#include <utility>\n#include <vector>\n\n"
    << "#include \"app/args.h\"\n#include \"shell/core/invoke.h\"\n\n"
    << "namespace kv::contract {\n\n"
    << "// How a command's work holds the store's one lock.\n"
    << "enum class Lock {\n";
  for (const auto& [word, doc] : c.locks)
    o << "  " << word << ", // " << doc << "\n";
  o << "};\n\n"
    << "// Each command's arguments, in the order in which they are taken.\n";
  for (const auto& cmd : c.commands) {
    o << "struct " << args_struct(cmd.name) << " {";
    // A command without arguments gets an empty struct on one line.
    if (cmd.arguments.empty()) {
      o << "};\n";
      continue;
    }
    o << "\n";
    for (const auto& a : cmd.arguments)
      o << "  " << cpp_type(a.kind) << " " << snake(a.key) << cpp_initial(a) << "; // \"" << a.key << "\"\n";
    o << "};\n";
  }
  o << "\n"
    << "// One route: the command's name, its lock, and what takes its arguments and hands them to\n"
    << "// its handler. An argument that cannot be taken gives an empty step and leaves the error in\n"
    << "// the reader.\n"
    << "template <class Step>\n"
    << "struct Route {\n"
    << "  std::string_view name;\n"
    << "  Lock lock;\n"
    << "  Step (*command)(shell::Invocation& call, ArgReader& args);\n"
    << "};\n\n"
    << "inline constexpr std::size_t command_count = " << c.commands.size() << ";\n\n"
    << "// The route table over `Commands`, which has one static handler per command, named as the\n"
    << "// command and taking the call and the command's arguments, as\n"
    << "//   static Step log(shell::Invocation& call, LogArgs args);\n"
    << "// A handler that is missing or takes other arguments does not compile.\n"
    << "template <class Step, class Commands>\n"
    << "constexpr std::array<Route<Step>, command_count> routes() {\n"
    << "  return {{\n";
  // Each generated lambda default-constructs the command's argument struct and takes the arguments
  // in contract order, returning an empty Step at the first failure. It then binds the handler
  // through a function pointer of the exact type, so a handler with a different signature fails to
  // compile.
  for (const auto& cmd : c.commands) {
    const std::string args = args_struct(cmd.name);
    o << "      {\"" << cmd.name << "\", Lock::" << cmd.lock << ",\n"
      << "       [](shell::Invocation& call, [[maybe_unused]] ArgReader& args) -> Step {\n"
      << "         " << args << " taken;\n";
    for (const auto& a : cmd.arguments)
      o << "         if (!args." << a.kind << "(\"" << a.key << "\", taken." << snake(a.key)
        << ")) return {};\n";
    o << "         Step (*const handler)(shell::Invocation&, " << args << ") = &Commands::" << cmd.name
      << ";\n"
      << "         return handler(call, std::move(taken));\n"
      << "       }},\n";
  }
  o << "  }};\n"
    << "}\n\n"
    << "} // namespace kv::contract\n";
  return o.str();
}

// ---- the records' reply texts ----

// The JSON text the native side writes for a value of `t` whose numbers are all 0 and whose
// optional parts are absent, or, with `filled`, present.
std::string zero_text(const Contract& c, const Type& t, bool filled) {
  switch (t.kind) {
  case Type::list:
    return "[]";
  case Type::nullable:
    return filled ? zero_text(c, t.items.front(), filled) : "null";
  case Type::one_of:
    return zero_text(c, t.items.front(), filled);
  case Type::named:
    break;
  }
  if (t.name == "null") return "null";
  if (t.name == "text") return "\"\"";
  if (t.name == "flag") return "false";
  if (t.name == "float" || t.name == "number") return "0.0";
  if (t.name == "integer") return "0";
  // A name reaching this point is a declared type, since read_contract has checked every named
  // type reachable from fields and replies.
  const Declared& d = *c.find(t.name);
  std::string out = d.tuple ? "[" : "{";
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    if (i) out += ",";
    if (!d.tuple) out += "\"" + d.fields[i].key + "\":";
    out += zero_text(c, d.fields[i].type, filled);
  }
  return out + (d.tuple ? "]" : "}");
}

std::string records_header(const Contract& c) {
  std::ostringstream o;
  o << "// " << generated_note << ": change that file, never this one.\n"
    << "// The replies of the commands that answer a record, as the native side must write them, for\n"
    << "// the suites that check its writers against the contract.\n"
    << "#pragma once\n\n"
    << "#include <string_view>\n\n"
    << "namespace kv::contract {\n";
  for (const auto& cmd : c.commands) {
    // Only commands whose reply is a bare name of a declared record get constants. Tuples, scalars
    // and composite replies are skipped.
    if (cmd.reply.kind != Type::named || !c.find(cmd.reply.name) || c.find(cmd.reply.name)->tuple) continue;
    o << "\n// \"" << cmd.name << "\" for a record whose numbers are all 0: every optional part null\n"
      << "// (`_empty`), or every one present (`_filled`).\n"
      << "inline constexpr std::string_view " << cmd.name << "_empty =\n"
      << "    R\"json(" << zero_text(c, cmd.reply, false) << ")json\";\n"
      << "inline constexpr std::string_view " << cmd.name << "_filled =\n"
      << "    R\"json(" << zero_text(c, cmd.reply, true) << ")json\";\n";
  }
  o << "\n} // namespace kv::contract\n";
  return o.str();
}

// ---- the pages' command types ----

std::string ts_type(const Type& t, bool in_list = false) {
  switch (t.kind) {
  case Type::list:
    return ts_type(t.items.front(), true) + "[]";
  case Type::nullable: {
    const Type& inner = t.items.front();
    // A float is null already where it is not finite.
    if (inner.kind == Type::named && inner.name == "float") return ts_type(inner, in_list);
    // The inner type is written without in_list. Only the outer union needs parentheses inside an
    // array.
    const std::string text = ts_type(inner) + " | null";
    return in_list ? "(" + text + ")" : text;
  }
  case Type::one_of: {
    std::string text;
    for (const auto& item : t.items)
      text += (text.empty() ? "" : " | ") + ts_type(item);
    return in_list ? "(" + text + ")" : text;
  }
  case Type::named:
    break;
  }
  if (t.name == "null") return "null";
  if (t.name == "text") return "string";
  if (t.name == "flag") return "boolean";
  if (t.name == "float") return "Float";
  if (t.name == "number" || t.name == "integer") return "number";
  // A declared type is referred to by its contract name, the same name its export below uses.
  return t.name;
}

std::string ts_argument(const std::string& kind) {
  if (kind == "text") return "string";
  if (kind == "text_list") return "string[]";
  if (kind == "usize" || kind == "i32") return "number";
  return "boolean";
}

// A doc that fits in 110 characters including the indent stays on one line. A longer one becomes a
// block comment wrapped at 100.
std::string ts_doc(const std::string& doc, const std::string& indent) {
  if (doc.empty()) return "";
  const std::string one = indent + "/** " + doc + " */";
  if (one.size() <= 110) return one + "\n";
  return indent + "/**\n" + wrapped(doc, indent + " * ", 100) + indent + " */\n";
}

// The output depends only on the contract, so --check-pages can compare it byte for byte with the
// kept module.
std::string pages_module(const Contract& c) {
  std::ostringstream o;
  o << wrapped(std::string(generated_note) +
                   ": change that file and write this one again with `scripts/build.sh "
                   "kelvara_contract_pages`, never by hand. The commands' arguments and replies and the "
                   "records they answer with, as the dispatcher takes and writes them.",
               "// ", 100)
    << "\n"
    << ts_doc(c.scalars.count("float") ? c.scalars.at("float") : "", "")
    << "export type Float = number | null;\n";
  for (const auto& d : c.types) {
    o << "\n" << ts_doc(d.doc, "");
    if (d.tuple) {
      o << "export type " << d.name << " = [";
      for (std::size_t i = 0; i < d.fields.size(); ++i)
        o << (i ? ", " : "") << d.fields[i].key << ": " << ts_type(d.fields[i].type);
      o << "];\n";
      continue;
    }
    o << "export interface " << d.name << " {\n";
    for (const auto& f : d.fields)
      o << ts_doc(f.doc, "  ") << "  " << f.key << ": " << ts_type(f.type) << ";\n";
    o << "}\n";
  }
  o << "\n/**\n"
    << " * The program's commands and their arguments by key, each with the type the dispatcher\n"
    << " * takes it as; it takes them in the order written here, and the first one that cannot be\n"
    << " * taken rejects the call. A key marked optional may be left out.\n"
    << " */\n"
    << "export interface CommandArguments {\n";
  for (const auto& cmd : c.commands) {
    o << "  " << cmd.name << ": ";
    if (cmd.arguments.empty()) {
      // A command without arguments accepts only an empty object.
      o << "Record<string, never>;\n";
      continue;
    }
    o << "{ ";
    for (std::size_t i = 0; i < cmd.arguments.size(); ++i) {
      const auto& a = cmd.arguments[i];
      // Only optional arguments are marked "?". All others are required keys.
      o << (i ? "; " : "") << a.key << (a.optional ? "?" : "") << ": " << ts_argument(a.kind);
    }
    o << " };\n";
  }
  o << "}\n\n"
    << "export type CommandName = keyof CommandArguments;\n\n"
    << "export type CommandArgs<C extends CommandName> = CommandArguments[C];\n\n"
    << "/** What each command resolves with; a failure rejects with the native error text. */\n"
    << "export interface CommandReplies {\n";
  for (const auto& cmd : c.commands)
    o << ts_doc(cmd.doc, "  ") << "  " << cmd.name << ": " << ts_type(cmd.reply) << ";\n";
  o << "}\n\n"
    << "export type CommandReply<C extends CommandName> = CommandReplies[C];\n";
  return o.str();
}

int run(int argc, char** argv) {
  std::map<std::string, std::string> options;
  // Options are taken as flag/value pairs. A repeated flag keeps its last value, and an unknown
  // flag is stored but never read.
  for (int i = 1; i + 1 < argc; i += 2)
    options[argv[i]] = argv[i + 1];
  // An even argc means an odd number of words after the program name, so one flag lacks its value.
  if (argc % 2 == 0 || !options.count("--contract")) {
    std::cerr << "usage: kelvara_contract_generator --contract F [--commands F.h] [--records F.h] "
                 "[--pages F.ts] [--check-pages F.ts]\n";
    return 2;
  }
  const fs::path contract_path = options["--contract"];
  Json root;
  try {
    // Only a JSON parse error is rewrapped with the path. A file that cannot be read propagates
    // read_file's own message to main.
    root = Json::parse(read_file(contract_path));
  } catch (const Json::parse_error& e) {
    throw std::runtime_error(contract_path.string() + " is not JSON: " + e.what());
  }
  // The contract is read and checked in full before any output is written, so a refused contract
  // writes nothing.
  const Contract contract = read_contract(root);
  if (options.count("--commands")) write_file(options["--commands"], commands_header(contract));
  if (options.count("--records")) write_file(options["--records"], records_header(contract));
  if (options.count("--pages")) write_file(options["--pages"], pages_module(contract));
  if (options.count("--check-pages")) {
    const fs::path kept = options["--check-pages"];
    std::string text;
    // A kept module that cannot be read is treated as empty, so it counts as different and fails
    // the check.
    try {
      text = read_file(kept);
    } catch (const std::exception&) {
    }
    if (text != pages_module(contract)) {
      std::cerr << kept.string() << " is not what " << contract_path.string()
                << " gives: write it again with `scripts/build.sh kelvara_contract_pages` and commit it\n";
      // A mismatch returns 1 and writes nothing, leaving the kept module as it was.
      return 1;
    }
  }
  return 0;
}

} // namespace

// Any exception ends the run with its message and exit code 1. Bad usage returns 2 from run.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kelvara_contract_generator: " << e.what() << "\n";
    return 1;
  }
}
