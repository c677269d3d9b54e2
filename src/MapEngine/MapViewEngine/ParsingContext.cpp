/*
 * Turns a JSON array such as ["name", arg, ...] into a tree of Command nodes. A context first
 * fills its name-to-id table from the operator records. compileCall then looks up the head and
 * compileCommand builds the arguments, going back to compileCall for nested arrays and to
 * compileLiteral plus setLiteralValue for scalars. Failures are mostly reported by an error code
 * on the returned node, so callers should test getError before using a tree.
 */
#include "MapEngine/MapViewEngine/ParsingContext.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "MCL/parser/JsonReader.h"
#include "base/Globals.h"
#include "base/Log.h"

namespace qel {
namespace {

constexpr const char* kTag = "ParsingContext";

eCommandErrorCode builtinCommandValidator(ParsingContext&, const CommandSpec&, const rapidjson::Value&) {
  return kCommandOk;
}

bool argumentCountFits(const CommandSpec& desc, int n) {
  // With minArgs 2, maxArgs 10 and argStep 2, a count of 4 passes and 5 fails, as (5 - 2) % 2 is
  // 1. Step 0 demands exactly minArgs even if maxArgs is larger, and a negative step accepts any
  // count in the range.
  if (n < desc.minArgs || n > desc.maxArgs) return false;
  if (desc.argStep == 0) return n == desc.minArgs;
  if (desc.argStep < 0) return true;
  return (n - desc.minArgs) % desc.argStep == 0;
}

}  // namespace

CommandSpec getCommandSpec(int index) {
  // The command records are the process-wide operator table.
  if (index < 0 || index >= kOperatorSpecCount) throw std::out_of_range("getCommandSpec");
  // compileCommand passes a command id as this index, so the opcode of record i has to be i.
  // Otherwise the argument counts of another operator would be applied.
  const OperatorSpec& o = operatorSpecs[static_cast<size_t>(index)];
  return CommandSpec(o.text, o.opcode, o.minOperands, o.maxOperands, o.operandStep, o.extra1, o.extra2);
}

bool Command::checkArgumentCount(const CommandSpec& desc) {
  int n = static_cast<int>(arguments_.size());
  if (n < desc.minArgs || n > desc.maxArgs) {
    error_ = kCommandBadArguments;
    return false;
  }
  return true;
}

void Command::visitPostOrder(const std::function<void(Command&)>& fn) {
  // Arguments go before their call: ["a", 1, ["b", 2, 3]] is visited as 1, 2, 3, b, a.
  for (auto& arg : arguments_) arg->visitPostOrder(fn);
  fn(*this);
}

void Command::setLiteralValue(const rapidjson::Value& value, Command& command) {
  if (value.IsString()) {
    // The text is copied with its length, so embedded zero characters survive and the node does
    // not point into the JSON document.
    command.value_.emplace(std::string(value.GetString(), value.GetStringLength()));
  } else if (value.IsInt()) {
    // A value of 5 satisfies both IsInt and IsUint; testing IsInt first makes it an int32_t and
    // leaves uint32_t for values above 2147483647.
    command.value_.emplace(static_cast<int32_t>(value.GetInt()));
  } else if (value.IsUint()) {
    command.value_.emplace(static_cast<uint32_t>(value.GetUint()));
  } else if (value.IsBool()) {
    command.value_.emplace(value.GetBool());
  } else if (value.IsNumber()) {
    double d = value.GetDouble();
    // Doubles in float range are rounded to float precision, so 0.1 is stored as about
    // 0.1000000015, while 1e300 is over the bound and keeps its double. An integer takes the float
    // route only if its double value survives the round trip, as 4294967296 does and 4294967297
    // does not.
    bool fitsFloat = (value.IsDouble() && std::fabs(d) <= 3.4028234e38) ||
                     static_cast<double>(static_cast<float>(d)) == d;
    if (fitsFloat) {
      command.value_.emplace(static_cast<double>(static_cast<float>(d)));
    } else if (value.IsDouble()) {
      command.value_.emplace(d);
    } else if (value.IsInt64() && static_cast<int64_t>(d) == value.GetInt64()) {
      command.value_.emplace(d);
    } else if (value.IsUint64() && d < 18446744073709551616.0 && static_cast<uint64_t>(d) == value.GetUint64()) {
      command.value_.emplace(d);
    }
  } else if (value.IsNull()) {
    command.value_.reset();
  }
}

void ParsingContext::initBuiltinFunctions() {
  for (int i = 0; i < kBuiltinCommandCount; ++i) {
    // A name that is already registered makes registerCommand throw, so this can run only once per
    // context.
    CommandSpec desc = getCommandSpec(i);
    registerCommand(desc.name, CommandRegistration{desc.id, builtinCommandValidator});
  }
}

void ParsingContext::registerCommand(const std::string& name, CommandRegistration registration) {
  if (commands_.count(name)) throw std::logic_error("command duplication");
  commands_.emplace(name, std::move(registration));
}

std::shared_ptr<Command> ParsingContext::makeCommand(int32_t id) { return std::make_shared<Command>(this, id); }

int32_t ParsingContext::findCommandId(const rapidjson::Value& name) const {
  if (!name.IsString()) return kCommandIdUndefined;
  auto it = commands_.find(std::string(name.GetString(), name.GetStringLength()));
  return it == commands_.end() ? kCommandIdUndefined : it->second.id;
}

std::shared_ptr<Command> ParsingContext::compileExpression(const rapidjson::Value& value) {
  if (value.IsArray()) return compileCall(value);
  // A bare scalar at the top level is an error; scalars compile only as arguments of a call.
  return std::make_shared<Command>(this, 0, kCommandNotACall);
}

std::shared_ptr<Command> ParsingContext::compileCall(const rapidjson::Value& value) {
  if (!value.IsArray() || value.Empty()) return std::make_shared<Command>(this, 0, kCommandNotACall);
  if (!value[0].IsString()) return std::make_shared<Command>(this, 0, kCommandHeadNotString);
  int32_t id = findCommandId(value[0]);
  if (id == kCommandIdUndefined) return makeCommand(kCommandIdUndefined);
  // The depth is tested before it is raised: with a limit of N, N nested calls pass and the next
  // one fails.
  if (depth_ >= kMaxExpressionDepth) {
    // Every enclosing call then fails with kCommandNotACall; this is logged once.
    logError(kTag, "expression nested deeper than %d calls", kMaxExpressionDepth);
    return std::make_shared<Command>(this, 0, kCommandNotACall);
  }
  ++depth_;
  std::shared_ptr<Command> cmd = compileCommand(id, value);
  --depth_;
  return cmd;
}

std::shared_ptr<Command> ParsingContext::compileCommand(int32_t id, const rapidjson::Value& array) {
  std::shared_ptr<Command> cmd = makeCommand(id);
  int n = static_cast<int>(array.Size()) - 1;
  if (!argumentCountFits(getCommandSpec(id), n)) {
    cmd->setError(kCommandBadArguments);
    return cmd;
  }
  for (rapidjson::SizeType i = 1; i < array.Size(); ++i) {
    const rapidjson::Value& arg = array[i];
    if (arg.IsArray()) {
      std::shared_ptr<Command> nested = compileCall(arg);
      if (nested->getError() != kCommandOk) {
        // The inner code is replaced, so the outer node says kCommandNotACall whatever went wrong
        // inside. A literal's own code, by contrast, is passed on unchanged below.
        cmd->setError(kCommandNotACall);
        return cmd;
      }
      cmd->addArgument(std::move(nested));
    } else if (arg.IsNull() || arg.IsBool() || arg.IsNumber() || arg.IsString()) {
      std::shared_ptr<Command> literal = compileLiteral(arg);
      // compileLiteral sets no value for a string, so this call supplies it. It also replaces a
      // double with its float-rounded form.
      Command::setLiteralValue(arg, *literal);
      if (literal->getError() != kCommandOk) {
        cmd->setError(literal->getError());
        return cmd;
      }
      cmd->addArgument(std::move(literal));
    } else {
      cmd->setError(kCommandBadArguments);
      return cmd;
    }
  }
  return cmd;
}

std::shared_ptr<Command> ParsingContext::compileLiteral(const rapidjson::Value& value) {
  std::shared_ptr<Command> cmd = makeCommand(kCommandIdLiteral);
  if (value.IsInt()) {
    cmd->setValue(static_cast<int32_t>(value.GetInt()));
  } else if (value.IsString()) {
  } else if (value.IsDouble()) {
    cmd->setValue(value.GetDouble());
  } else if (value.IsBool()) {
    cmd->setValue(value.GetBool());
  } else if (value.IsNull()) {
    cmd->setValue(std::nullopt);
  } else {
    cmd->setError(kCommandBadLiteral);
  }
  return cmd;
}

std::unique_ptr<ParsingContext> createParsingContext() {
  auto ctx = std::make_unique<ParsingContext>();
  ctx->initBuiltinFunctions();
  return ctx;
}

void destroyParsingContext(std::unique_ptr<ParsingContext> context) { context.reset(); }

std::shared_ptr<Command> compileExpressionText(const std::string& text) {
  std::unique_ptr<ParsingContext> ctx = createParsingContext();
  std::string doc = "{\"type\":\"script\", \"value\": " + text + " }";
  rapidjson::Document d;
  d.Parse<kJsonParseFlags>(doc.c_str(), doc.size());
  // Null means the text did not parse as JSON. Text that parses but is not a valid call, such as a
  // bare number, comes back as a node with an error code.
  if (d.HasParseError() || !d.IsObject()) return nullptr;
  auto it = d.FindMember("value");
  if (it == d.MemberEnd()) return nullptr;
  std::shared_ptr<Command> result = ctx->compileExpression(it->value);
  destroyParsingContext(std::move(ctx));
  return result;
}

}  // namespace qel
