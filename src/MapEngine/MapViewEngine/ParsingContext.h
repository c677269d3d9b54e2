// Compiler of the JSON style expression language: prefix calls such as
// ["==", ["$", "kind"], 3] become Command trees with checked argument counts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "MapEngine/MapViewEngine/Command.h"

namespace qel {

struct CommandSpec {
  CommandSpec(const char* n, int32_t i, int32_t mn, int32_t mx, int32_t step, int32_t rt, int32_t at)
      : name(n), id(i), minArgs(mn), maxArgs(mx), argStep(step), resultTypes(rt), argTypes(at) {}
  const char* name;
  int32_t id;
  int32_t minArgs;
  int32_t maxArgs;  // 9999: no upper bound
  int32_t argStep;  // 0: exactly minArgs; -1: any count within the bounds
  int32_t resultTypes;
  int32_t argTypes;
};

constexpr int kBuiltinCommandCount = 22;
// Calls nest at most this deep; a deeper call fails to compile (logged), so
// that compiling, visiting and freeing a tree stay within a bounded stack.
constexpr int kMaxExpressionDepth = 100;
constexpr int32_t kCommandIdLiteral = 1;
constexpr int32_t kCommandIdUndefined = 2;

// A copy of the built-in command record at index; throws std::out_of_range past the end.
CommandSpec getCommandSpec(int index);

class ParsingContext;
using CommandValidator = std::function<eCommandErrorCode(ParsingContext&, const CommandSpec&, const rapidjson::Value&)>;

struct CommandRegistration {
  int32_t id;
  CommandValidator validator;
};

class ParsingContext {
 public:
  ParsingContext() = default;

  void initBuiltinFunctions();
  // Throws std::logic_error("command duplication") for a name already registered.
  void registerCommand(const std::string& name, CommandRegistration registration);

  std::shared_ptr<Command> compileExpression(const rapidjson::Value& value);
  std::shared_ptr<Command> compileCall(const rapidjson::Value& value);
  std::shared_ptr<Command> compileCommand(int32_t id, const rapidjson::Value& array);
  std::shared_ptr<Command> compileLiteral(const rapidjson::Value& value);
  int32_t findCommandId(const rapidjson::Value& name) const;
  std::shared_ptr<Command> makeCommand(int32_t id);

 private:
  std::map<std::string, CommandRegistration> commands_;
  int depth_ = 0;  // calls being compiled, outermost included
};

std::unique_ptr<ParsingContext> createParsingContext();
void destroyParsingContext(std::unique_ptr<ParsingContext> context);

// Wraps the text as {"type":"script", "value": <text> } and compiles "value";
// empty on a JSON error or a missing "value".
std::shared_ptr<Command> compileExpressionText(const std::string& text);

}  // namespace qel
