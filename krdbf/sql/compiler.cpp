// The expression compiler: one recursive routine per parenthesis level with an operand stack
// of types and widths and an operator stack of table entries, writing postfix nodes as
// operators are reduced; the operand look-up, aggregates, functions, lists and subqueries.
#include "krdbf/sql/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/frame/connection.h"
#include "krdbf/messages.h"
#include "krdbf/sql/dates.h"
#include "krdbf/sql/literals.h"
#include "krdbf/sql/numbers.h"
#include "krdbf/sql/select_parser.h"
#include "krdbf/sql/tokenizer.h"
#include "krdbf/storage/table_file.h"
#include "platform/codepage.h"

namespace krdbf::sql {

// The limit is tested before the count goes up, so a refused call leaves frames as it was. Level
// relies on this: its guard object is not yet complete when this raises, its destructor does not
// run, and nothing is left to undo.
void ParseSession::Enter() {
    if (frames >= kMaxNestingFrames) {
        RaiseErrorId(kMsgNestingTooDeep);
    }
    ++frames;
}

// Turns a stored field type into the letter and width that expressions work with. F is folded into
// N, so the operator table needs no rows of its own for it, and a memo counts as a C of fixed
// width because its length is not in the field entry. Unlisted types, C among them, become C with
// the field's own length. Column, PositionReference and Subquery all go through here, so a field
// has the same type wherever it is named.
void FieldOperandType(char fieldType, uint16_t length, char* type, uint16_t* width) {
    switch (fieldType) {
        case 'N':
        case 'F':
            *type = 'N';
            *width = 8;
            break;
        case 'D':
            *type = 'D';
            *width = 8;
            break;
        case 'L':
            *type = 'L';
            *width = 1;
            break;
        case 'M':
            *type = 'C';
            *width = kMemoWidth;
            break;
        default:
            *type = 'C';
            *width = length;
            break;
    }
}

namespace {

// Longest argument text of a message that quotes the level text.
constexpr size_t kMaxQuotedText = 400;

std::string Quote(const char* text) {
    const size_t length = strnlen(text, kMaxQuotedText);
    return std::string(text, length);
}

// Only a full pair of backquotes is removed; a lone backquote is shorter than two characters and
// stays as text. The flag tells Column whether the name was quoted, which matters for ROWID.
// Callers that don't need it pass null.
std::string StripBackquotes(std::string_view text, bool* quoted) {
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`') {
        if (quoted != nullptr) {
            *quoted = true;
        }
        return std::string(text.substr(1, text.size() - 2));
    }
    if (quoted != nullptr) {
        *quoted = false;
    }
    return std::string(text);
}

// At least three characters are needed, so ".AND." qualifies while ".." does not. Column uses this
// to tell a dBASE operator after a name from a qualified column such as ".NAME".
bool IsDottedOperator(std::string_view token) {
    return token.size() >= 3 && token.front() == '.' && token.back() == '.';
}

// The range test relies on the comparison opcodes from kOpGreater to kOpNotEqual being
// consecutive; an opcode of another kind placed between them would be accepted as a comparison
// under ANY and ALL.
bool IsComparisonOpcode(uint8_t opcode) {
    return (opcode >= kOpGreater && opcode <= kOpNotEqual) || opcode == kOpLike;
}

// The limit is applied in 32 bits before the cast: 70000 becomes 65535, where a plain cast would
// wrap to 4464.
uint16_t ClampWidth(uint32_t width) {
    return static_cast<uint16_t>(std::min<uint32_t>(width, 0xFFFF));
}

// Finds the ")" that closes the parenthesis opened just before from (quote-aware, through
// the tokenizer) and answers its position; 3922 at the end of the text.
const char* FindClosingParen(const char* from) {
    const char* cursor = from;
    // Depth starts at 1 for the parenthesis already read. In "SELECT MAX(N) FROM T)" it goes to 2
    // at the inner "(", back to 1 after N, and reaches 0 at the last ")". Going through the
    // tokenizer keeps a parenthesis inside a quoted string from being counted.
    int depth = 1;
    Token token;
    for (;;) {
        const char* start = cursor;
        NextToken(token, cursor, kSqlMode | kTruncateLong);
        if (token.empty()) {
            RaiseErrorId(kMsgMissingRightParen);
        }
        if (token.Is("(")) {
            ++depth;
        } else if (token.Is(")") && --depth == 0) {
            // The saved start lies before any blanks that precede the token, so it is moved on to
            // the character itself. Callers overwrite exactly this position.
            while (*start != ')') {
                ++start;
            }
            return start;
        }
    }
}

// One entry of the type stack; the value itself exists only as nodes already written to the code.
// The width has 32 bits because concatenation adds widths, and it is cut to 16 bits only when the
// expression is finished or a parameter entry is filled.
struct Operand {
    char type = 0;
    uint32_t width = 0;
    int parameter = -1;  // index of the parameter entry when the operand is a bare "?"
};

// An operator waiting for its operands. Reduce compares the stack size with base to see whether
// the right number of operands arrived: a binary operator pushed with base 1 needs exactly 2
// operands when it is reduced.
struct PendingOperator {
    size_t index = 0;  // in the context's operator table
    size_t base = 0;   // operands on the stack when it was pushed
    bool unary = false;
    bool andConsumed = false;  // BETWEEN
    int listCount = -1;        // IN, ANY, ALL: values of the list (0: a subquery)
};

// Argument and ListValue may meet ")" at once and then give an empty result, which their callers
// judge; in a Top or Paren level the same ")" is a missing value.
enum class LevelKind { Top, Paren, Argument, ListValue };

// Level does not judge the token that ended it. The caller checks end against what it expects, and
// endStart lets CompileExpression hand that token back to its own caller.
struct LevelResult {
    char type = 0;
    uint32_t width = 0;
    bool constant = false;  // the level's code is exactly one numeric constant
    double value = 0;
    Token end;
    const char* endStart = nullptr;  // where the ending token began
};

// Works in one of two setups: with a session and a statement for SQL text, or with only an index
// table, where both pointers are null. Each use of session_ or statement_ therefore has to follow
// a null check or sit on a path that an index expression cannot reach. Recursive levels share the
// cursor and append to the same code, so operand nodes land ahead of the operator that uses them.
class Compiler {
public:
    Compiler(ParseSession* session,
             SelectStatement* statement,
             const TableDescriptor* indexTable,
             const char*& cursor,
             const CompileContext& context,
             uint16_t flags,
             Code& code)
        : session_(session),
          statement_(statement),
          indexTable_(indexTable),
          cursor_(cursor),
          context_(context),
          flags_(flags),
          code_(code) {}

    LevelResult Level(LevelKind kind);

private:
    // Reading.
    void ReadOperandToken(Token& token) {
        NextToken(token, cursor_, context_.operandTokenMode | kAllocateLong);
    }

    // The position before the token is kept so that the look-ahead can be read again, by the ANY
    // and ALL branch of Level or by whoever receives endStart.
    void ReadLook(Token& look, const char*& lookStart) {
        lookStart = cursor_;
        NextToken(look, cursor_, context_.operatorTokenMode);
    }

    [[noreturn]] void RaiseLevel(uint16_t message, const char* levelStart) {
        RaiseError(message, Quote(levelStart));
    }

    const OperatorEntry& Entry(size_t index) const { return context_.operators[index]; }

    int UnaryIndex(const Token& token) const;
    size_t FindOperator(const Token& look, bool* found);
    void Reduce(std::vector<Operand>& operands,
                std::vector<PendingOperator>& operators,
                const char* levelStart);
    void ReduceComparison(Operand& left, Operand& right, const char* levelStart);
    void TypeParameter(Operand& parameter, const Operand& other);
    void WriteOperator(const OperatorEntry& entry);

    void StringConstant(const Token& token, Operand& operand);
    bool PositionReference(const Token& token, Operand& operand);
    void Column(const Token& name, Token& look, const char*& lookStart, Operand& operand);
    void Aggregate(const Token& name, const char* levelStart, Operand& operand);
    void Function(const Token& name, Operand& operand);
    void ListOperand(PendingOperator& op,
                     std::vector<Operand>& operands,
                     const std::vector<PendingOperator>& operators,
                     const char* levelStart);
    Operand Subquery(const std::vector<Operand>& operands,
                     const std::vector<PendingOperator>& operators,
                     bool inList,
                     const char* levelStart);
    uint32_t AddSubquery(std::unique_ptr<SelectStatement> subquery);

    ParseSession* session_;
    SelectStatement* statement_;
    const TableDescriptor* indexTable_;
    // A reference to the caller's cursor: progress made here is visible to the caller at once, and
    // setting it back makes the next read start there.
    const char*& cursor_;
    const CompileContext& context_;
    uint16_t flags_;
    Code& code_;
    // Counts the open levels of this object alone. The argument of an aggregate is compiled by a
    // new object and starts again at 1, while the session's frame count runs on across both, so
    // the two limits catch different kinds of nesting.
    int level_ = 0;
};

// Level: compiles one parenthesis level.
// 1. Enter the level (3935 past the limits).
// 2. Operand step: read an operand (constant, column, function, aggregate, parenthesized
//    level, subquery) or a unary operator, then the look-ahead token.
// 3. Operator step: end the level at ",", ")" or the end; otherwise find the operator,
//    reduce the pending operators that bind at least as tightly, push it, and go on with
//    its list (IN, ANY, ALL), the next operator (IS NULL) or the next operand.
// 4. Reduce what is pending and answer the level's type, width and constant.
LevelResult Compiler::Level(LevelKind kind) {
    // Ties both counters to the scope, so that each return and each raised error takes them down
    // again. Enter comes before the level is counted; if it raises, neither counter has changed.
    // Index expressions have no session and are held only by the level limit.
    struct Frame {
        explicit Frame(ParseSession* s, int& level) : session(s), levelRef(level) {
            if (session != nullptr) {
                session->Enter();
            }
            ++levelRef;
        }

        ~Frame() {
            --levelRef;
            if (session != nullptr) {
                session->Leave();
            }
        }

        ParseSession* session;
        int& levelRef;
    } frame(session_, level_);

    if (level_ > kMaxExpressionLevels) {
        RaiseErrorId(kMsgNestingTooDeep);
    }
    const char* levelStart = cursor_;
    // Where this level's code begins; compared with the size at the end to see whether the level
    // consists of a single number node.
    const size_t levelCode = code_.size();
    std::vector<Operand> operands;
    std::vector<PendingOperator> operators;
    Token token;
    Token look;
    const char* lookStart = cursor_;
    LevelResult result;

    for (;;) {
        // Operand step.
        ReadOperandToken(token);
        if (token.empty() || token.Is(",")) {
            RaiseErrorId(kMsgValueMissing);
        }
        if (token.Is(")")) {
            // Covers both "F()" and the closing parenthesis after a trailing comma, as in "F(1,)".
            // Function takes the result for an omitted argument, while ListOperand refuses it as a
            // missing value.
            if ((kind == LevelKind::Argument || kind == LevelKind::ListValue) && operands.empty() &&
                operators.empty()) {
                result.type = kTypeEmpty;
                result.width = kWidthEmpty;
                result.end = token;
                return result;
            }
            RaiseErrorId(kMsgValueMissing);
        }
        // A quoted token is never looked up as a unary operator, so a backquoted column may carry
        // the same word as one.
        const int unary = token.kind == TokenKind::Quoted ? -1 : UnaryIndex(token);
        if (unary >= 0) {
            // An entry without an opcode would write nothing when reduced, so it is dropped
            // instead of being pushed.
            if (Entry(static_cast<size_t>(unary)).opcode == kNoOpcode) {
                continue;
            }
            // The equal base shows that no operand was read between the two. In "NOT NOT L" the
            // second NOT removes the first, and L is compiled as if it stood alone.
            if (!operators.empty() && operators.back().unary &&
                operators.back().index == static_cast<size_t>(unary) &&
                operators.back().base == operands.size()) {
                operators.pop_back();  // the same unary operator twice in a row cancels
                continue;
            }
            // Pending operators are not reduced here, because their right operand is only now
            // beginning; the unary operator simply goes on top and is reduced first.
            operators.push_back({static_cast<size_t>(unary), operands.size(), true});
            continue;
        }
        Operand operand;
        if (token.Is("(")) {
            const char* afterParen = cursor_;
            Token peek;
            NextToken(peek, cursor_, kSqlMode | kTruncateLong);
            // The peek is undone so that either path starts right after the "(": Subquery needs to
            // see the word SELECT, and the inner level needs its first token.
            cursor_ = afterParen;
            if (peek.Is("SELECT")) {
                operand = Subquery(operands, operators, false, levelStart);
            } else {
                LevelResult inner = Level(LevelKind::Paren);
                if (!inner.end.Is(")")) {
                    RaiseErrorId(kMsgMissingRightParen);
                }
                operand.type = inner.type;
                operand.width = inner.width;
            }
            ReadLook(look, lookStart);
        } else {
            // The next token is read before the word is classified, since it decides the meaning:
            // "(" makes a call, a leading dot makes a qualified column, and OF after CURRENT makes
            // a cursor test.
            ReadLook(look, lookStart);
            const std::string_view text = token.text();
            const char first = text.empty() ? '\0' : text.front();
            bool anyOperator = false;
            if (token.kind == TokenKind::Quoted && (first == '\'' || first == '"')) {
                StringConstant(token, operand);
            } else if (look.Is("(") && token.kind != TokenKind::Quoted) {
                if (token.Is("ANY") || token.Is("ALL")) {
                    // In "X = ANY (1, 2)" the word stands where an operand is expected but acts as
                    // an operator. It is handed to the operator step as the look-ahead, with the
                    // cursor back before "(", and no operand is pushed. The comparison must still
                    // be pending when ANY is pushed, so the table has to rank ANY and ALL as
                    // binding tighter than comparisons.
                    cursor_ = lookStart;  // the list reads its "(" itself
                    look = token;
                    lookStart = cursor_;
                    anyOperator = true;
                } else if (token.Is("COUNT") || token.Is("SUM") || token.Is("AVG") ||
                           token.Is("MIN") || token.Is("MAX")) {
                    Aggregate(token, levelStart, operand);
                    ReadLook(look, lookStart);
                } else {
                    Function(token, operand);
                    ReadLook(look, lookStart);
                }
            } else if (token.kind == TokenKind::Number) {
                const std::string_view lookText = look.text();
                // A number is a position only when it is the whole list item: outermost level,
                // nothing before it, and then the end, a comma or a word that may be a sort
                // direction. "2 DESC" is a position, "2 + N" is an ordinary number. The first
                // letter is enough here because CompileSortList checks the whole word afterwards.
                const bool position = (flags_ & kListItem) != 0 && level_ == 1 &&
                                      operands.empty() && operators.empty() &&
                                      (look.empty() || look.Is(",") ||
                                       (look.kind == TokenKind::Word &&
                                        (lookText.front() == 'D' || lookText.front() == 'A')));
                if (!position || !PositionReference(token, operand)) {
                    const std::string number(text);
                    code_.Put8(kOpNumber);
                    code_.PutDouble(TextToNumber(number.c_str()));
                    operand.type = 'N';
                    operand.width = 8;
                }
            } else if (first == '.' && token.kind == TokenKind::Word) {
                // Accepts the forms with and without the closing dot: ".T." and ".T" both give 1,
                // ".N." gives 0. Only the letter after the first dot decides the value.
                const bool lengthOk = text.size() == 2 || text.size() == 3;
                const char letter = text.size() >= 2 ? text[1] : '\0';
                const bool isTrue = letter == 'T' || letter == 'Y';
                const bool isFalse = letter == 'F' || letter == 'N';
                if (!lengthOk || (!isTrue && !isFalse)) {
                    RaiseError(kMsgLogicalConstant, text);
                }
                code_.Put8(kOpLogical);
                code_.Put8(isTrue ? 1 : 0);
                operand.type = 'L';
                operand.width = 1;
            } else if (token.kind == TokenKind::Brace) {
                const std::string inside(text.substr(1, text.size() >= 2 ? text.size() - 2 : 0));
                code_.Put8(kOpDate);
                code_.PutDouble(ParseDate(inside.c_str(), 0, '/'));
                operand.type = 'D';
                operand.width = 8;
            } else if (token.Is("NULL") && (flags_ & kIndexExpression) == 0) {
                code_.Put8(kOpNull);
                operand.type = kTypeAny;
                operand.width = 1;
            } else if (token.kind == TokenKind::Parameter) {
                // "?" and "?name" alike: a positional parameter (the name is not kept).
                if ((flags_ & kCondition) == 0 || statement_ == nullptr) {
                    RaiseErrorId(kMsgParameterInList);
                }
                auto& parameters = statement_->parameters;
                if (!parameters) {
                    parameters = std::make_shared<std::vector<ParameterEntry>>();
                }
                // The node stores the parameter's index in 16 bits, which sets this limit.
                if (parameters->size() >= 0xFFFF) {
                    RaiseErrorId(kMsgOutOfMemory);
                }
                operand.parameter = static_cast<int>(parameters->size());
                parameters->push_back(ParameterEntry{});
                code_.Put8(kOpParameter);
                code_.Put16(static_cast<uint16_t>(operand.parameter));
                // The type stays open until a comparison or a list supplies one. No operand letter
                // of a unary operator matches it, so a "?" directly under such an operator is
                // refused in Reduce.
                operand.type = kTypeParameter;
                operand.width = 1;
            } else if (token.Is("CURRENT") && look.Is("OF")) {
                Token name;
                // The look-ahead has already consumed OF, so the next token is the name. Its case
                // is kept, and it is stored behind a 16-bit length with no terminating zero,
                // unlike a string constant.
                NextToken(name, cursor_, context_.operatorTokenMode | kKeepCase);
                const std::string_view cursorName = name.text();
                if (cursorName.empty() || cursorName.size() > 0xFFFF) {
                    RaiseErrorId(kMsgValueMissing);
                }
                code_.Put8(kOpCurrentOf);
                code_.Put16(static_cast<uint16_t>(cursorName.size()));
                code_.PutBytes(reinterpret_cast<const uint8_t*>(cursorName.data()),
                               cursorName.size());
                operand.type = 'L';
                operand.width = 1;
                ReadLook(look, lookStart);
            } else {
                Column(token, look, lookStart, operand);
            }
            if (!anyOperator) {
                operands.push_back(operand);
            }
        }
        if (token.Is("(")) {
            operands.push_back(operand);
        }

        // Operator step(s).
        bool nextOperand = false;
        // Runs more than once when an operator needs no operand after it: after IS NULL or a
        // closed list, the next token is again an operator or the end of the level.
        while (!nextOperand) {
            if (look.empty() || look.Is(",") || look.Is(")")) {
                break;
            }
            bool found = false;
            const size_t index = FindOperator(look, &found);
            if (!found) {
                // A word that is no operator ends a list item, so that ASC or DESC is left for
                // CompileSortList. Elsewhere the same word is an error.
                if ((flags_ & kListItem) != 0) {
                    break;
                }
                RaiseError(kMsgInvalidOperator, look.text());
            }
            const OperatorEntry& entry = Entry(index);
            if ((entry.opcode == kOpAny || entry.opcode == kOpAll) &&
                (entry.flags & kOperatorNegated) != 0) {
                // NOT ANY / NOT ALL name no comparison to apply: refused.
                RaiseError(kMsgInvalidOperator,
                           std::string(entry.words[0]) + " " + std::string(entry.words[1]));
            }
            if (entry.opcode == kOpAnd) {
                // The search runs from the top, so an AND belongs to the innermost BETWEEN that
                // still lacks one. In "X BETWEEN 1 AND 5 AND L" the first AND is taken by BETWEEN
                // and never pushed; the second finds andConsumed set and is handled as the logical
                // operator.
                auto between = std::find_if(
                    operators.rbegin(), operators.rend(), [&](const PendingOperator& op) {
                        return Entry(op.index).opcode == kOpBetween && !op.andConsumed;
                    });
                if (between != operators.rend()) {
                    // The AND of the BETWEEN: what binds tighter above it is reduced first.
                    while (&operators.back() != &*between) {
                        Reduce(operands, operators, levelStart);
                    }
                    operators.back().andConsumed = true;
                    nextOperand = true;
                    continue;
                }
            }
            // A smaller precedence number binds tighter. Equal precedence reduces too, which
            // groups from the left: in "A - B - C" the first "-" is written before the second is
            // pushed, giving (A - B) - C.
            while (!operators.empty() &&
                   Entry(operators.back().index).precedence <= entry.precedence) {
                Reduce(operands, operators, levelStart);
            }
            // Has to follow the reductions, because base must count the operands as they stand
            // once the tighter operators have been replaced by their results.
            operators.push_back({index, operands.size(), false});
            if (entry.IsList()) {
                ListOperand(operators.back(), operands, operators, levelStart);
                ReadLook(look, lookStart);
            } else if ((entry.flags & kOperatorPostfix) != 0) {
                ReadLook(look, lookStart);
            } else {
                nextOperand = true;
            }
        }
        if (nextOperand) {
            continue;
        }
        break;
    }
    while (!operators.empty()) {
        Reduce(operands, operators, levelStart);
    }
    // Each operator leaves exactly one result, so a complete level ends with a single operand.
    if (operands.size() != 1) {
        RaiseErrorId(kMsgValueMissing);
    }
    result.type = operands.back().type;
    result.width = operands.back().width;
    result.end = look;
    result.endStart = lookStart;
    // A number node and a date node both hold an opcode and a double, hence the date size. Since
    // the level begins with kOpNumber and has exactly that size, it holds nothing else: "5" and
    // "(5)" count as constants, while "2 + 3" does not, as no folding takes place.
    if (code_.size() - levelCode == kSizeDate && code_.data()[levelCode] == kOpNumber) {
        result.constant = true;
        result.value = ReadDouble(code_.data() + levelCode + 1);
    }
    return result;
}

// The unary entries fill the first kUnaryOperatorCount places of the table, and FindOperator
// starts behind them. A word can therefore stand in both parts, and whether an operand or an
// operator is due decides which one is meant.
int Compiler::UnaryIndex(const Token& token) const {
    for (size_t index = 0; index < kUnaryOperatorCount; ++index) {
        if (token.text() == Entry(index).words[0]) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// FindOperator: the first binary or postfix entry whose words follow in the text (the
// further words of a multi-word entry are read and given back on a mismatch).
size_t Compiler::FindOperator(const Token& look, bool* found) {
    *found = false;
    if (look.kind == TokenKind::Quoted) {
        return 0;
    }
    // Table order matters. The first entry that matches wins, so a one-word entry placed ahead of
    // a longer one with the same first word would hide the longer one. It is also where Reduce
    // begins its search for a row with fitting operand types.
    for (size_t index = kUnaryOperatorCount; index < context_.operators.size(); ++index) {
        const OperatorEntry& entry = Entry(index);
        if (look.text() != entry.words[0]) {
            continue;
        }
        const char* saved = cursor_;
        bool match = true;
        for (size_t word = 1; word < 3 && !entry.words[word].empty(); ++word) {
            Token next;
            NextToken(next, cursor_, context_.operatorTokenMode);
            if (next.text() != entry.words[word]) {
                match = false;
                break;
            }
        }
        if (match) {
            *found = true;
            return index;
        }
        // Gives back the words read for this entry, so that the next one with the same first word
        // is tested against the same text.
        cursor_ = saved;
    }
    return 0;
}

void Compiler::TypeParameter(Operand& parameter, const Operand& other) {
    parameter.type = other.type;
    parameter.width = other.width;
    // The type is recorded twice: on the operand, for the checks that follow here, and in the
    // statement's parameter entry, where it outlasts the compile.
    if (parameter.parameter >= 0 && statement_ != nullptr && statement_->parameters) {
        ParameterEntry& entry = (*statement_->parameters)[static_cast<size_t>(parameter.parameter)];
        entry.type = other.type;
        entry.length = ClampWidth(other.width);
    }
}

// The operands of a comparison: a parameter takes the other side's type and width; then
// the letters must be equal, or one A, or L against N.
void Compiler::ReduceComparison(Operand& left, Operand& right, const char* levelStart) {
    const bool leftParameter = left.type == kTypeParameter;
    const bool rightParameter = right.type == kTypeParameter;
    // With "?" on both sides neither has a type to give, so the pair is refused before either is
    // filled in.
    if (leftParameter && rightParameter) {
        RaiseError(kMsgFieldNotFound, "?");
    }
    if (leftParameter) {
        TypeParameter(left, right);
    } else if (rightParameter) {
        TypeParameter(right, left);
    }
    const bool fits = left.type == kTypeAny || right.type == kTypeAny || left.type == right.type ||
                      (left.type == 'L' && right.type == 'N') ||
                      (left.type == 'N' && right.type == 'L');
    if (!fits) {
        RaiseLevel(kMsgIncompatibleType, levelStart);
    }
}

void Compiler::WriteOperator(const OperatorEntry& entry) {
    // The outer marks go ahead of the opcode, so whatever reads the nodes in order meets the mark
    // before the comparison it applies to.
    if ((entry.flags & kOperatorOuterRight) != 0) {
        code_.Put8(kOpOuterRight);
    }
    if ((entry.flags & kOperatorOuterLeft) != 0) {
        code_.Put8(kOpOuterLeft);
    }
    if (entry.opcode != kNoOpcode) {
        code_.Put8(entry.opcode);
    }
}

// Reduce: applies the operator on top of the stack to its operands, checks their types,
// writes its nodes and leaves its result on the operand stack.
void Compiler::Reduce(std::vector<Operand>& operands,
                      std::vector<PendingOperator>& operators,
                      const char* levelStart) {
    // Copied before the pop, since the entry on the stack is gone afterwards.
    PendingOperator op = operators.back();
    operators.pop_back();
    const OperatorEntry& entry = Entry(op.index);
    const bool negated = (entry.flags & kOperatorNegated) != 0;
    auto resultWidth = [](char type, uint32_t width) -> uint32_t {
        return type == 'N' || type == 'D' ? 8 : type == 'L' ? 1 : width;
    };

    if (op.unary) {
        // The operand's nodes are already in the code, so writing the opcode behind them is
        // enough. An operand of type A, such as NULL, fits each unary operator and takes on its
        // result type.
        if (operands.size() < op.base + 1) {
            RaiseErrorId(kMsgValueMissing);
        }
        Operand& operand = operands.back();
        if (operand.type != kTypeAny && operand.type != entry.left) {
            RaiseLevel(kMsgIncompatibleType, levelStart);
        }
        WriteOperator(entry);
        operand.type = entry.result;
        operand.width = resultWidth(entry.result, operand.width);
        operand.parameter = -1;
        return;
    }
    if ((entry.flags & kOperatorPostfix) != 0) {
        // Nothing may have been pushed since the operator was, because its operand stands in front
        // of it. The negated form is written as the plain test followed by a NOT node, the same
        // scheme as for the other negated operators.
        if (op.base < 1 || operands.size() != op.base) {
            RaiseErrorId(kMsgValueMissing);
        }
        WriteOperator(entry);
        if (negated) {
            code_.Put8(kOpNot);
        }
        operands.back() = Operand{'L', 1, -1};
        return;
    }
    if (entry.opcode == kOpBetween) {
        // The tested value lies below base and the two bounds above it: "X BETWEEN 1 AND 5" has
        // base 1 and three operands. If the AND never came, andConsumed is still false and the
        // same message is raised.
        if (!op.andConsumed || op.base < 1 || operands.size() != op.base + 2) {
            RaiseErrorId(kMsgBetweenAnd);
        }
        Operand& value = operands[operands.size() - 3];
        Operand& lower = operands[operands.size() - 2];
        Operand& upper = operands[operands.size() - 1];
        // The order lets a type travel: a "?" as the value takes the type of the lower bound and
        // can then pass it on to a "?" as the upper bound.
        ReduceComparison(value, lower, levelStart);
        // Stricter than a plain comparison: L against N passes ReduceComparison, but between the
        // value and the lower bound it is refused here.
        if (value.type != lower.type) {
            RaiseLevel(kMsgIncompatibleType, levelStart);
        }
        ReduceComparison(value, upper, levelStart);
        WriteOperator(entry);
        if (negated) {
            code_.Put8(kOpNot);
        }
        operands.resize(operands.size() - 2);
        operands.back() = Operand{'L', 1, -1};
        return;
    }
    if (entry.IsList()) {
        // A subquery has listCount 0 yet left one operand on the stack. "X IN (1, 2, 3)" has base
        // 1 and listCount 3, so four operands must be present.
        const size_t values = op.listCount <= 0 ? 1 : static_cast<size_t>(op.listCount);
        if (op.base < (entry.opcode == kOpIn ? 1u : 0u) || operands.size() != op.base + values) {
            RaiseErrorId(kMsgValueMissing);
        }
        if (entry.opcode == kOpIn) {
            code_.Put8(kOpIn);
            // The count tells how many values precede the node; 0 marks a subquery.
            code_.Put16(static_cast<uint16_t>(op.listCount));
            if (negated) {
                code_.Put8(kOpNot);
            }
            operands.resize(op.base);
            operands.back() = Operand{'L', 1, -1};
            return;
        }
        // ANY / ALL: the node carries the comparison pending beneath it, which is applied
        // here at once, so that its opcode byte directly follows.
        if (operators.empty() || operators.back().unary ||
            !IsComparisonOpcode(Entry(operators.back().index).opcode) ||
            (Entry(operators.back().index).flags & (kOperatorOuterLeft | kOperatorOuterRight)) !=
                0 ||
            operators.back().base + 0 != op.base || op.base < 1) {
            RaiseError(kMsgInvalidOperator, entry.words[0]);
        }
        const PendingOperator comparisonOp = operators.back();
        operators.pop_back();
        const OperatorEntry& comparison = Entry(comparisonOp.index);
        // The values were already checked against the tested operand when the list or subquery was
        // read, so type A stands for all of them here.
        Operand quantified{kTypeAny, operands.back().width, -1};
        operands.resize(op.base);
        ReduceComparison(operands.back(), quantified, levelStart);
        code_.Put8(entry.opcode);
        code_.Put16(static_cast<uint16_t>(op.listCount));
        // For "X = ANY (1, 2)" the code reads: X, 1, 2, the ANY opcode, the count 2, then the
        // opcode of "=". The comparison was popped above and is not written a second time.
        code_.Put8(comparison.opcode);
        if ((comparison.flags & kOperatorNegated) != 0) {
            code_.Put8(kOpNot);
        }
        operands.back() = Operand{'L', 1, -1};
        return;
    }
    if (op.base < 1 || operands.size() != op.base + 1) {
        RaiseErrorId(kMsgValueMissing);
    }
    Operand& left = operands[operands.size() - 2];
    Operand& right = operands[operands.size() - 1];
    // A right letter of A marks an operator that takes operands by the comparison rules and yields
    // L; the remaining operators need a table row whose letters fit both operands.
    if (entry.right == kTypeAny) {
        ReduceComparison(left, right, levelStart);
        WriteOperator(entry);
        if (negated) {
            code_.Put8(kOpNot);
        }
        operands.pop_back();
        operands.back() = Operand{'L', 1, -1};
        return;
    }
    const OperatorEntry* chosen = nullptr;
    // One word can have several rows that differ in operand types. The search goes on from the row
    // that FindOperator gave to the first that fits; type A fits either side, so a NULL operand
    // settles on the earliest row allowed by the other one.
    for (size_t index = op.index; index < context_.operators.size(); ++index) {
        const OperatorEntry& candidate = Entry(index);
        if (candidate.words[0] != entry.words[0] || candidate.right == 0) {
            continue;
        }
        if ((left.type == candidate.left || left.type == kTypeAny) &&
            (right.type == candidate.right || right.type == kTypeAny)) {
            chosen = &candidate;
            break;
        }
    }
    if (chosen == nullptr) {
        RaiseLevel(kMsgIncompatibleType, levelStart);
    }
    WriteOperator(*chosen);
    if (negated) {
        code_.Put8(kOpNot);
    }
    // A string result is as wide as both parts together: widths 10 and 20 give 30.
    const uint32_t width =
        chosen->result == 'C' ? left.width + right.width : resultWidth(chosen->result, left.width);
    operands.pop_back();
    operands.back() = Operand{chosen->result, width, -1};
}

void Compiler::StringConstant(const Token& token, Operand& operand) {
    const std::string_view text = token.text();
    // The quotes are dropped and the text ends in a zero byte. An empty literal is stored as the
    // opcode and the zero alone, with width 0.
    const std::string_view inside =
        text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
    code_.Put8(kOpString);
    code_.PutBytes(reinterpret_cast<const uint8_t*>(inside.data()), inside.size());
    code_.Put8(0);
    operand.type = 'C';
    operand.width = static_cast<uint32_t>(inside.size());
}

// A bare number in an ORDER BY or GROUP BY list names a select item by position: a column
// item gives its column node, an expression item a copy of its code.
bool Compiler::PositionReference(const Token& token, Operand& operand) {
    if ((flags_ & kGroupItem) != 0) {
        RaiseErrorId(kMsgGroupConstant);
    }
    if (statement_ == nullptr) {
        return false;
    }
    const std::string text(token.text());
    const uint16_t position = ScanUnsigned16(text.c_str());
    // Positions count from 1, so 0 is refused and position 1 reads items[0].
    if (position < 1 || position > statement_->items.size()) {
        RaiseError(kMsgOrderPosition, text);
    }
    const SelectItem& item = statement_->items[position - 1u];
    if (item.IsExpression()) {
        // Copying the item's code makes the sort key compute the expression itself, independent of
        // the select list; the limit is on the size of that code.
        if (item.code.Body() > kMaxStringWidth) {
            RaiseErrorId(kMsgStringTooLong);
        }
        code_.AppendBody(item.code);
        operand.type = item.type;
        operand.width = item.width;
    } else {
        code_.Put8(kOpColumn);
        code_.Put32(static_cast<uint32_t>(item.table));
        code_.Put16(item.field);
        uint16_t width = 0;
        FieldOperandType(item.type, item.width, &operand.type, &width);
        operand.width = width;
    }
    return true;
}

void Compiler::Column(const Token& name, Token& look, const char*& lookStart, Operand& operand) {
    bool quoted = false;
    std::string column = StripBackquotes(name.text(), &quoted);
    std::string qualifier;
    bool qualified = false;
    // A qualified name arrives in one of two shapes: the dot joined to the column as a single word
    // (".NAME"), or the dot as a token of its own followed by the column. Both leave the qualifier
    // and the bare column name, and both read a new look-ahead, because the old one was part of
    // the name. From here on, quoted describes the column part and not the qualifier.
    const std::string_view lookText = look.text();
    if (!lookText.empty() && lookText.front() == '.' && look.kind == TokenKind::Word &&
        !(context_.dbase && IsDottedOperator(lookText))) {
        qualified = true;
        qualifier = column;
        column = StripBackquotes(lookText.substr(1), &quoted);
        ReadLook(look, lookStart);
    } else if (look.Is(".")) {
        qualified = true;
        qualifier = column;
        Token next;
        NextToken(next, cursor_, context_.operandTokenMode);
        column = StripBackquotes(next.text(), &quoted);
        ReadLook(look, lookStart);
    }

    // A table holding OEM text has its field names converted first, so that they are compared in
    // the code page of the query text.
    auto fieldName = [](const FieldEntry& field, bool oem) {
        if (!oem) {
            return std::string(field.name);
        }
        char converted[sizeof(field.name)] = {};
        platform::OemToAnsi(field.name, converted);
        return std::string(converted);
    };
    auto setType = [&](char fieldType, uint16_t length) {
        uint16_t width = 0;
        FieldOperandType(fieldType, length, &operand.type, &width);
        operand.width = width;
    };

    if (indexTable_ != nullptr) {
        int found = -1;
        // The loop runs on after a match, because only a full pass shows whether a second field
        // has the same name.
        for (size_t index = 0; index < indexTable_->fields.size(); ++index) {
            if (fieldName(indexTable_->fields[index], indexTable_->oemTable) == column) {
                if (found >= 0) {
                    RaiseError(kMsgFieldAmbiguous, column);
                }
                found = static_cast<int>(index);
            }
        }
        if (found < 0 || qualified) {
            RaiseError(kMsgFieldNotFound, qualified ? qualifier + "." + column : column);
        }
        const FieldEntry& field = indexTable_->fields[static_cast<size_t>(found)];
        code_.Put8(kOpColumn);
        // An index expression sees a single table, so the table number is 0; the same fact makes a
        // qualified name an error.
        code_.Put32(0);
        code_.Put16(static_cast<uint16_t>(found));
        setType(field.type, field.length);
        return;
    }
    if (statement_ == nullptr) {
        RaiseError(kMsgFieldNotFound, column);
    }
    uint32_t levels = 0;
    // The search goes from the innermost statement outwards and stops at the first scope that
    // knows the name, so an inner column hides an outer one of the same name. levels ends as the
    // number of scopes crossed.
    for (SelectStatement* scope = statement_; scope != nullptr; scope = scope->outer, ++levels) {
        int foundTable = -1;
        int foundField = -1;  // -1 with a table: the row number
        for (size_t tableIndex = 0; tableIndex < scope->tables.size(); ++tableIndex) {
            const TableRef& ref = *scope->tables[tableIndex];
            if (qualified) {
                const std::string alias = StripBackquotes(ref.alias, nullptr);
                // Once a table has an alias, only the alias matches; the base name serves just for
                // tables without one.
                if (!(ref.alias.empty() ? ref.BaseName() == qualifier : alias == qualifier)) {
                    continue;
                }
            }
            // Tested before the fields, so a real field called ROWID can be reached only in
            // backquotes. Unqualified, the word is accepted with a single table in scope, since
            // with several it would not be clear whose row is meant.
            if (!quoted && column == "ROWID") {
                if (!qualified && scope->tables.size() > 1) {
                    RaiseError(kMsgFieldAmbiguous, column);
                }
                foundTable = static_cast<int>(tableIndex);
                break;
            }
            for (size_t index = 0; index < ref.table->fields.size(); ++index) {
                if (fieldName(ref.table->fields[index], ref.oemTable) == column) {
                    if (foundTable >= 0) {
                        RaiseError(kMsgFieldAmbiguous, column);
                    }
                    foundTable = static_cast<int>(tableIndex);
                    foundField = static_cast<int>(index);
                }
            }
            // The first table that matches the qualifier decides. If it lacks the column, the name
            // is refused right there and the outer statements are not tried.
            if (qualified) {
                if (foundTable < 0) {
                    RaiseError(kMsgFieldNotFound, column);
                }
                break;
            }
        }
        if (foundTable < 0) {
            continue;
        }
        // The prefix goes ahead of the ordinary column or row number node, whose table number then
        // counts in the outer scope. A value of 1 means the directly enclosing statement.
        if (levels > 0) {
            code_.Put8(kOpOuterReference);
            code_.Put32(levels);
            statement_->correlated = true;
        }
        if (foundField < 0) {
            code_.Put8(kOpRowNumber);
            code_.Put32(static_cast<uint32_t>(foundTable));
            operand.type = 'N';
            operand.width = 8;
        } else {
            const FieldEntry& field = scope->tables[static_cast<size_t>(foundTable)]
                                          ->table->fields[static_cast<size_t>(foundField)];
            code_.Put8(kOpColumn);
            code_.Put32(static_cast<uint32_t>(foundTable));
            code_.Put16(static_cast<uint16_t>(foundField));
            setType(field.type, field.length);
        }
        return;
    }
    RaiseError(kMsgFieldNotFound, column);
}

// Aggregate: COUNT, SUM, AVG, MIN, MAX with their argument compiled on its own (a new
// compile at level 1), shared with an identical aggregate of the statement.
void Compiler::Aggregate(const Token& name, const char* levelStart, Operand& operand) {
    if (statement_ == nullptr || (flags_ & kIndexExpression) != 0) {
        RaiseError(kMsgUnknownFunction, name.text());
    }
    if ((flags_ & (kCondition | kGroupItem)) != 0) {
        RaiseErrorId(kMsgAggregateNotHere);
    }
    uint16_t kind = name.Is("COUNT") ? kAggregateCount
                    : name.Is("SUM") ? kAggregateSum
                    : name.Is("AVG") ? kAggregateAvg
                    : name.Is("MIN") ? kAggregateMin
                                     : kAggregateMax;
    // Marks where the argument begins, so that the token read as a test for DISTINCT or "*" can be
    // read again as its first token.
    const char* saved = cursor_;
    Token token;
    NextToken(token, cursor_, context_.operatorTokenMode);
    if (token.Is("DISTINCT")) {
        // Duplicates cannot change a smallest or largest value, so DISTINCT is accepted and
        // dropped for MIN and MAX. MAX(DISTINCT N) then shares its entry with MAX(N).
        if ((kind & (kAggregateMin | kAggregateMax)) == 0) {
            kind |= kAggregateDistinct;
            statement_->distinctAggregate = true;
        }
        saved = cursor_;
        NextToken(token, cursor_, context_.operatorTokenMode);
    }
    CompiledExpression argument;
    // COUNT(*) gets a one-letter constant as its argument, so it depends on no column. The test is
    // for the plain kind, so "*" after DISTINCT is not taken here.
    if (kind == kAggregateCount && token.Is("*")) {
        argument.code.Put8(kOpString);
        argument.code.Put8('A');
        argument.code.Put8(0);
        argument.code.Finish();
        argument.type = 'C';
        argument.width = 1;
    } else {
        cursor_ = saved;
        // The depth is raised only while the argument is compiled and must come down on the error
        // path too, since the session lives on after this call. The argument goes into code of its
        // own, which allows it to be compared and stored. With kPushBack the closing parenthesis
        // is handed back and read below.
        ++session_->aggregateDepth;
        try {
            argument = CompileExpression(*session_, *statement_, cursor_, context_, kPushBack);
        } catch (...) {
            --session_->aggregateDepth;
            throw;
        }
        --session_->aggregateDepth;
        // The argument is compiled without this call's flags, so an aggregate inside it compiles
        // normally; walking the finished nodes is what finds it.
        for (const uint8_t* node = argument.code.data(); node != nullptr && *node != kOpEnd;
             node = NextNode(
                 node, argument.code.size() - static_cast<size_t>(node - argument.code.data()))) {
            if (*node == kOpAggregate) {
                RaiseLevel(kMsgNestedAggregate, levelStart);
            }
        }
        if ((kind & (kAggregateSum | kAggregateAvg)) != 0 && argument.type != 'N') {
            RaiseLevel(kMsgIncompatibleType, levelStart);
        }
    }
    NextToken(token, cursor_, context_.operatorTokenMode);
    if (!token.Is(")")) {
        RaiseErrorId(kMsgMissingRightParen);
    }
    std::vector<AggregateEntry>& aggregates = statement_->aggregates;
    size_t index = 0;
    // An aggregate of the same kind with identical argument code is reused: SUM(N) written twice
    // gives one entry, and both nodes carry its index.
    while (index < aggregates.size() &&
           !(aggregates[index].kind == kind && aggregates[index].argument == argument.code)) {
        ++index;
    }
    if (index == aggregates.size()) {
        if (aggregates.size() >= 0xFFFF) {
            RaiseErrorId(kMsgOutOfMemory);
        }
        AggregateEntry entry;
        entry.kind = kind;
        // Each entry takes its width plus 4 bytes in a common area. With widths 8 and 20 in an
        // area that was empty, the offsets are 0 and 12 and the total becomes 36.
        entry.areaOffset = statement_->aggregateAreaSize;
        entry.width = argument.width;
        entry.type = argument.type;
        entry.argument = std::move(argument.code);
        statement_->aggregateAreaSize += entry.width + 4u;
        aggregates.push_back(std::move(entry));
    }
    code_.Put8(kOpAggregate);
    code_.Put16(static_cast<uint16_t>(index));
    if ((kind & kAggregateCount) != 0) {
        operand.type = 'N';
        operand.width = 8;
    } else {
        operand.type = aggregates[index].type;
        operand.width = aggregates[index].width;
    }
}

// Function: a call of the function table; arguments are levels of their own, checked
// against the signature, which also gives the result width.
// 1. Look the name up (3920); EXISTS is a subquery.
// 2. Compile the arguments one by one up to the maximum; "," between them, ")" after the
//    last (3927); an early ")" leaves the rest empty.
// 3. Check each against the signature (3926, 3933 for IIF) and apply its role digit (3921).
// 4. Fold DATE() into a constant, else write the opcode (and the argument count).
void Compiler::Function(const Token& name, Operand& operand) {
    const FunctionEntry* function = FindFunction(name.text());
    if (function == nullptr) {
        RaiseError(kMsgUnknownFunction, name.text());
    }
    if (function->name == "EXISTS") {
        // The cursor stands just after "(" and is put back after the peek, so that both the search
        // for the closing parenthesis and the parse begin at SELECT.
        const char* afterParen = cursor_;
        Token peek;
        NextToken(peek, cursor_, kSqlMode | kTruncateLong);
        cursor_ = afterParen;
        if (peek.Is(")")) {
            RaiseErrorId(kMsgValueMissing);
        }
        if (!peek.Is("SELECT") || statement_ == nullptr) {
            RaiseError(kMsgArgumentCount, function->name);
        }
        if (session_->statementDepth >= kMaxStatementNesting) {
            RaiseErrorId(kMsgNestingTooDeep);
        }
        // The closing parenthesis is replaced by a zero for the time of the parse, so the nested
        // SELECT ends there like a text of its own. The text behind the cursor must therefore be
        // writable memory.
        char* end = const_cast<char*>(FindClosingParen(cursor_));
        *end = '\0';
        std::unique_ptr<SelectStatement> subquery = ParseSelect(*session_, cursor_, 0, statement_);
        *end = ')';  // the text reads whole again (for the messages that quote it)
        cursor_ = end + 1;
        statement_->hasSubquery = true;
        statement_->correlated = statement_->correlated || subquery->correlated;
        code_.Put8(kOpExists);
        code_.Put32(AddSubquery(std::move(subquery)));
        operand.type = 'L';
        operand.width = 1;
        return;
    }
    // kWidthEmpty stands for a string width not known yet; a role digit, an IIF value or the final
    // step in Finish may replace it.
    uint32_t width = function->fixedWidth != 0 ? function->fixedWidth : kWidthEmpty;
    char resultType = function->result;
    std::string_view signature = function->signature;
    uint8_t given = 0;
    bool ended = false;
    if (function->maxArguments == 0) {
        // The level is compiled even though no argument is allowed: this is what consumes the ")"
        // and notices anything written in front of it.
        LevelResult argument = Level(LevelKind::Argument);
        if (argument.type != kTypeEmpty || !argument.end.Is(")")) {
            RaiseError(kMsgArgumentCount, function->name);
        }
        ended = true;
    }
    for (uint8_t position = 0; position < function->maxArguments; ++position) {
        LevelResult argument;
        argument.type = kTypeEmpty;
        argument.width = kWidthEmpty;
        // After the closing parenthesis no more text is read. The remaining positions keep the
        // empty type set above and pass only if the signature marks them as optional.
        if (!ended) {
            argument = Level(LevelKind::Argument);
            if (argument.end.Is(")")) {
                ended = true;
            } else if (!argument.end.Is(",") || position + 1 == function->maxArguments) {
                RaiseError(kMsgArgumentCount, function->name);
            }
        }
        bool optional = false;
        // The signature is used up piece by piece for each argument: an optional "O", a type
        // letter, an optional role digit. "C1N2ON3" means a C with role 1, an N with role 2, and
        // an N that may be left out with role 3. A signature that runs out accepts any type.
        if (!signature.empty() && signature.front() == 'O') {
            optional = true;
            signature.remove_prefix(1);
        }
        const char expected = signature.empty() ? 'A' : signature.front();
        if (!signature.empty()) {
            signature.remove_prefix(1);
        }
        char role = 0;
        if (!signature.empty() && signature.front() >= '1' && signature.front() <= '3') {
            role = signature.front();
            signature.remove_prefix(1);
        }
        if (argument.type == kTypeEmpty) {
            if (!optional) {
                RaiseError(kMsgArgumentType, function->name);
            }
            // An omitted argument ends the list: the rest must be omitted too.
            ended = true;
            continue;
        }
        if (given != position) {
            RaiseError(kMsgArgumentCount, function->name);
        }
        ++given;
        if (expected != 'A' && argument.type != expected && argument.type != kTypeAny) {
            RaiseError(kMsgArgumentType, function->name);
        }
        if (function->opcode == kOpIif && position >= 1) {
            // The second argument sets the result type and width, the third has to agree. A NULL
            // in one of them takes the type of the other, and the wider one counts: widths 5 and 8
            // give 8.
            if (position == 1) {
                resultType = argument.type;
                width = argument.width;
            } else {
                if (resultType == kTypeAny) {
                    resultType = argument.type;
                } else if (argument.type != resultType && argument.type != kTypeAny) {
                    RaiseError(kMsgFunctionTypes, function->name);
                }
                width = std::max(width, argument.width);
            }
        }
        // Role 1 gives the base width: that of the argument itself, or the value of a constant
        // number, so 10 gives width 10. A number that is computed, negative or 65536 and over
        // leaves the width unknown.
        if (role == '1') {
            if (argument.type == 'N') {
                width = argument.constant && argument.value >= 0 && argument.value < 65536
                            ? static_cast<uint32_t>(argument.value)
                            : kWidthEmpty;
            } else {
                width = argument.width;
            }
        } else if (role == '3' && argument.constant) {
            if (!(argument.value >= 0 && std::trunc(argument.value) <= width)) {
                RaiseError(kMsgStringOffset, function->name);
            }
            // Replaces the width with the constant length, for instance 5 for a string of 10.
            width = static_cast<uint32_t>(argument.value);
        } else if (role == '2' && argument.constant && width != kWidthEmpty) {
            if (!(argument.value >= 0 && std::trunc(argument.value) <= width)) {
                RaiseError(kMsgStringOffset, function->name);
            }
            // Role 2 is a start position counted from 1: width 10 and start 3 leave 10 + 1 - 3 = 8
            // characters. A role 3 argument after it is then checked against those 8.
            width = width + 1 - static_cast<uint32_t>(argument.value);
        }
    }
    if (!ended) {
        RaiseError(kMsgArgumentCount, function->name);
    }
    operand.type = resultType;
    operand.width = resultType == 'C' ? width : 8;
    // The date is fixed while compiling and stored as a constant node, so all rows of a run are
    // compared with the same day, even if it passes midnight.
    if (function->name == "DATE") {
        const DateParts today = Today();
        code_.Put8(kOpDate);
        code_.PutDouble(DateFromParts(today.year, today.month, today.day));
        return;
    }
    code_.Put8(function->opcode);
    // With optional arguments the opcode alone does not tell how many values precede it, so the
    // number given is written behind it.
    if (function->HasOptional()) {
        code_.Put8(given);
    }
}

// ListOperand: the "(" list of IN, ANY or ALL: values of their own levels typed against the
// tested value, or one subquery.
void Compiler::ListOperand(PendingOperator& op,
                           std::vector<Operand>& operands,
                           const std::vector<PendingOperator>& operators,
                           const char* levelStart) {
    const OperatorEntry& entry = Entry(op.index);
    std::string operatorText(entry.words[0]);
    for (size_t word = 1; word < 3 && !entry.words[word].empty(); ++word) {
        operatorText += " " + std::string(entry.words[word]);
    }
    Token token;
    NextToken(token, cursor_, context_.operatorTokenMode);
    if (!token.Is("(")) {
        RaiseError(kMsgMissingLeftParen, operatorText);
    }
    const char* afterParen = cursor_;
    NextToken(token, cursor_, kSqlMode | kTruncateLong);
    cursor_ = afterParen;
    if (token.Is(")")) {
        RaiseErrorId(kMsgValueMissing);
    }
    if (token.Is("SELECT")) {
        operands.push_back(Subquery(operands, operators, true, levelStart));
        // Zero is how Reduce recognizes a list that is a subquery, which has put one operand on
        // the stack.
        op.listCount = 0;
        return;
    }
    Operand* tested = op.base >= 1 ? &operands[op.base - 1] : nullptr;
    int count = 0;
    for (;;) {
        LevelResult value = Level(LevelKind::ListValue);
        if (value.type == kTypeEmpty) {
            RaiseErrorId(kMsgValueMissing);
        }
        Operand operand{value.type, value.width, -1};
        if (tested != nullptr) {
            // A "?" as the tested value has no type to give to the list values, so the list is
            // refused.
            if (tested->type == kTypeParameter) {
                RaiseLevel(kMsgIncompatibleType, levelStart);
            }
            if (operand.type == kTypeParameter) {
                // The parameter is the last one added: the value was a bare "?".
                operand.parameter = static_cast<int>(statement_->parameters->size() - 1);
                TypeParameter(operand, *tested);
            } else if (operand.type != tested->type && operand.type != kTypeAny &&
                       tested->type != kTypeAny) {
                RaiseLevel(kMsgIncompatibleType, levelStart);
            }
        }
        // The count is written to the node in 16 bits.
        if (count >= 0xFFFF) {
            RaiseErrorId(kMsgOutOfMemory);
        }
        operands.push_back(operand);
        // The push may have moved the vector's storage, so the pointer to the tested operand is
        // taken again.
        tested = op.base >= 1 ? &operands[op.base - 1] : nullptr;
        ++count;
        if (value.end.Is(")")) {
            break;
        }
        if (!value.end.Is(",")) {
            RaiseErrorId(kMsgMissingRightParen);
        }
    }
    op.listCount = count;
}

// Subquery: "(SELECT ...)" as an operand: the text up to the matching ")" is parsed as a
// statement nested in this one; the node refers to it by index.
Operand Compiler::Subquery(const std::vector<Operand>& operands,
                           const std::vector<PendingOperator>& operators,
                           bool inList,
                           const char* levelStart) {
    // A subquery normally needs an operator or a list to feed. The exception is a caller that
    // allows a whole value to be one SELECT; only then may it stand with no operator pending.
    const bool statementValue = (flags_ & kStatementValue) != 0 && operators.empty() && !inList;
    if (statement_ == nullptr || (operators.empty() && !statementValue && !inList)) {
        RaiseLevel(kMsgIncompatibleType, levelStart);
    }
    if (!operators.empty() && Entry(operators.back().index).opcode == kOpBetween) {
        RaiseErrorId(kMsgSubqueryBetween);
    }
    if (session_->statementDepth >= kMaxStatementNesting) {
        RaiseErrorId(kMsgNestingTooDeep);
    }
    {
        // Uses a local cursor, so the real one still stands at SELECT for the parse. "*" is
        // refused before the nested statement is parsed at all; other lists of more than one item
        // are caught by the count afterwards.
        const char* peek = cursor_;
        Token token;
        NextToken(token, peek, kSqlMode | kTruncateLong);  // SELECT
        NextToken(token, peek, kSqlMode | kTruncateLong);
        if (token.Is("*")) {
            RaiseErrorId(kMsgSubqueryItems);
        }
    }
    char* end = const_cast<char*>(FindClosingParen(cursor_));
    *end = '\0';
    std::unique_ptr<SelectStatement> subquery = ParseSelect(*session_, cursor_, 0, statement_);
    *end = ')';  // the text reads whole again (for the messages that quote it)
    cursor_ = end + 1;
    if (subquery->items.size() != 1) {
        RaiseErrorId(kMsgSubqueryItems);
    }
    Operand operand;
    uint16_t width = 0;
    const SelectItem& item = subquery->items.front();
    if (item.IsExpression()) {
        operand.type = item.type;
        width = item.width;
    } else {
        FieldOperandType(item.type, item.width, &operand.type, &width);
    }
    operand.width = width;
    // The operand on top is the one the pending operator pairs with the subquery, such as X in "X
    // = (SELECT ...)". An untyped parameter is let through, because the reduction types it later.
    if (!statementValue && !operands.empty()) {
        const Operand& top = operands.back();
        const bool fits = top.type == kTypeAny || operand.type == kTypeAny ||
                          top.type == kTypeParameter || top.type == operand.type;
        if (!fits) {
            RaiseLevel(kMsgIncompatibleType, levelStart);
        }
    }
    statement_->hasSubquery = true;
    statement_->correlated = statement_->correlated || subquery->correlated;
    code_.Put8(kOpSubquery);
    code_.Put32(AddSubquery(std::move(subquery)));
    // The end node closes the value, and nothing but the end, a comma or a closing parenthesis may
    // follow. The look is taken with a local cursor, since Level still has to read that token
    // itself.
    if (statementValue) {
        code_.Put8(kOpStatementValueEnd);
        const char* peek = cursor_;
        Token token;
        NextToken(token, peek, context_.operatorTokenMode);
        if (!token.empty() && !token.Is(",") && !token.Is(")")) {
            RaiseError(kMsgTrailingText, token.text());
        }
    }
    return operand;
}

// Nodes refer to the subquery by its place in the vector, so entries may only be added at the end
// while compiled code points to them.
uint32_t Compiler::AddSubquery(std::unique_ptr<SelectStatement> subquery) {
    statement_->subqueries.push_back(std::move(subquery));
    return static_cast<uint32_t>(statement_->subqueries.size() - 1);
}

CompiledExpression Finish(Code& code, const LevelResult& result) {
    CompiledExpression compiled;
    code.Finish();
    compiled.code = std::move(code);
    compiled.type = result.type;
    uint32_t width = result.width;
    // Tested with >= and not for equality, so that a concatenation whose sum lies above the
    // unknown mark is also given the maximum width.
    if (result.type == 'C' && width >= kWidthEmpty) {
        width = kMaxStringWidth;  // a string whose length only the data tells
    }
    compiled.width = ClampWidth(width);
    return compiled;
}

}  // namespace

// Compiles one expression from the cursor and leaves the cursor where the caller goes on. The
// statement collects what the nodes refer to by index: parameters, aggregates and subqueries.
CompiledExpression CompileExpression(ParseSession& session,
                                     SelectStatement& statement,
                                     const char*& cursor,
                                     const CompileContext& context,
                                     uint16_t flags) {
    const size_t subqueries = statement.subqueries.size();
    try {
        Code code;
        Compiler compiler(&session, &statement, nullptr, cursor, context, flags, code);
        LevelResult result = compiler.Level(LevelKind::Top);
        if (!result.end.empty()) {
            // A token that ended the level is normally an error. For list items and pushed-back
            // arguments the cursor is set before it, so the caller reads the comma, ")" or sort
            // word itself.
            if ((flags & (kListItem | kPushBack)) == 0) {
                RaiseError(kMsgInvalidOperator, result.end.text());
            }
            cursor = result.endStart;
        }
        return Finish(code, result);
    } catch (...) {
        // Drops the subqueries that the failed expression had added, so the list again holds only
        // those present at the start.
        statement.subqueries.resize(subqueries);
        throw;
    }
}

// With no session and no statement, parameters, subqueries and aggregates are all refused, and
// names are looked up in the given table alone. The copy provides the terminating zero that the
// cursor needs and a view does not promise. The whole text must be one expression, so a leftover
// comma or ")" is an error.
CompiledExpression CompileIndexExpression(const TableDescriptor& table, std::string_view text) {
    std::string copy(text);
    const char* cursor = copy.c_str();
    Code code;
    Compiler compiler(nullptr, nullptr, &table, cursor, DbaseContext(), kIndexExpression, code);
    LevelResult result = compiler.Level(LevelKind::Top);
    if (!result.end.empty()) {
        RaiseError(kMsgInvalidOperator, result.end.text());
    }
    return Finish(code, result);
}

// For "2 DESC, NAME" the first compile takes 2 as a position and stops before DESC; the word sets
// descending, the comma starts the second item, and the end after NAME returns two keys. An empty
// text, or one ending in a comma, raises the missing value message from Level. With kGroupItem in
// the flags a bare number is refused instead.
std::vector<SortKey> CompileSortList(ParseSession& session,
                                     SelectStatement& statement,
                                     std::string_view text,
                                     uint16_t flags) {
    std::string copy(text);
    const char* cursor = copy.c_str();
    std::vector<SortKey> keys;
    for (;;) {
        CompiledExpression item =
            CompileExpression(session, statement, cursor, SqlContext(), flags | kListItem);
        SortKey key{std::move(item.code), item.type, item.width, false};
        Token token;
        NextToken(token, cursor, kSqlMode);
        if (token.Is("ASC") || token.Is("DESC")) {
            key.descending = token.Is("DESC");
            NextToken(token, cursor, kSqlMode);
        }
        keys.push_back(std::move(key));
        if (token.empty()) {
            return keys;
        }
        if (!token.Is(",")) {
            RaiseError(kMsgOrderSyntax, token.text());
        }
    }
}

}  // namespace krdbf::sql
