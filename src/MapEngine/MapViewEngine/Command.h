// A node of a compiled style expression.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <rapidjson/document.h>

#include "MapEngine/Tile/PropertyValue.h"

namespace qel {

class ParsingContext;
struct CommandSpec;

enum eCommandErrorCode : int32_t {
  kCommandOk = 0,
  kCommandHeadNotString = 1,
  kCommandBadArguments = 2,
  kCommandNotACall = 3,
  kCommandBadLiteral = 5,
};

class Command {
 public:
  explicit Command(const ParsingContext* context) : Command(context, 0, kCommandOk) {}
  Command(const ParsingContext* context, int32_t id) : Command(context, id, kCommandOk) {}
  Command(const ParsingContext* context, int32_t id, int32_t error) : id_(id), error_(error), context_(context) {}
  virtual ~Command() = default;

  // Expressions are compiled only; nothing computes a value from the tree.
  virtual void evaluate() {}

  int32_t getId() const { return id_; }
  int32_t getError() const { return error_; }
  void setError(int32_t error) { error_ = error; }
  const ParsingContext* getContext() const { return context_; }
  const std::vector<std::shared_ptr<Command>>& getArguments() const { return arguments_; }
  void addArgument(std::shared_ptr<Command> arg) { arguments_.push_back(std::move(arg)); }
  const std::optional<PropertyValue>& getValue() const { return value_; }
  template <typename T>
  void setValue(T&& v) {
    value_.emplace(std::forward<T>(v));
  }
  void setValue(std::nullopt_t) { value_.reset(); }

  // True when the argument count lies within the command's bounds; else error 2.
  bool checkArgumentCount(const CommandSpec& desc);
  // Arguments first (depth first, in order), the node itself last.
  void visitPostOrder(const std::function<void(Command&)>& fn);

  static void setLiteralValue(const rapidjson::Value& value, Command& command);

 private:
  int32_t id_;
  int32_t error_;
  const ParsingContext* context_;
  std::vector<std::shared_ptr<Command>> arguments_;
  std::optional<PropertyValue> value_;
};

}  // namespace qel
