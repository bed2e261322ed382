// Declaration texts of registered functions, written Pascal-style:
//   "procedure InitProgress(From: integer; To: integer; Title: string=''; Msg: string='')"
//   "function  Receive(Channel: integer):array"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/script/Parser.h"
#include "platform/script/Variant.h"

namespace cscript {

struct DeclParam {
  std::string name;
  std::string typeName;  // as written
  TypeKind type = TypeKind::Variant;
  bool hasDefault = false;
  Variant defaultValue;
};

struct Declaration {
  bool isFunction = false;  // "function" (a result) or "procedure"
  std::string name;
  std::vector<DeclParam> params;
  std::string resultTypeName;  // "" for procedures and untyped functions
  TypeKind result = TypeKind::Void;
};

// Parses a declaration text; on failure returns false with a message.
bool ParseDeclaration(std::string_view text, Declaration& out, std::string& error);
// Maps a Pascal or C type name (any case) to a type.
bool DeclTypeFromName(std::string_view name, TypeKind& out);

}  // namespace cscript
