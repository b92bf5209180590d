// Statement compiler: the program and its statements into cells, braces
// matched, open loops and their pending break and continue jumps, error
// recovery.
#include "compiler/statements.h"

#include <cstring>
#include <string>
#include <utility>

#include "compiler/code.h"
#include "compiler/diagnostics.h"
#include "expr/expr.h"
#include "expr/substitute.h"
#include "memory/heap.h"
#include "run/report.h"
#include "run/state.h"
#include "source/source.h"

namespace {

const char* const NESTED_TOO_DEEPLY = "Statements are nested too deeply";

bool holds_statements(const Token* token) {
    if (token->kind == TK_LBRACE) return true;
    if (token->kind != TK_KEYWORD) return false;
    switch (token->keyword) {
    case KW_IF:
    case KW_WHILE:
    case KW_FOR:
    case KW_DO:
        return true;
    default:
        return false;
    }
}

struct NestingGuard {
    explicit NestingGuard(bool counts) : counts_(counts) {
        if (counts_) ++run.statements.nesting;
    }
    ~NestingGuard() {
        if (counts_) --run.statements.nesting;
    }
    bool counts_;
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

bool is_keyword(const Token* token, KeywordCode code) {
    return token->kind == TK_KEYWORD && token->keyword == code;
}

// A loop whose opening failed (too deep) has no entry on the stack; an error
// has been reported then, so its jumps need not be recorded anywhere.
LoopContext* loop_entry(int depth) {
    if (depth < 1 || depth > MAX_LOOP_DEPTH) return nullptr;
    return &run.statements.loop_stack[depth];
}

// Returns the new loop's depth, or 0 when the loop cannot be opened; the depth
// then stays raised and the caller compiles no loop around what follows.
int open_loop(Token* keyword) {
    if (run.loop_depth < INT16_MAX) run.loop_depth++;
    if (run.loop_depth > MAX_LOOP_DEPTH) {
        report_token_error(keyword, NESTED_TOO_DEEPLY);
        return 0;
    }
    run.statements.loop_stack[run.loop_depth] = LoopContext{nullptr, nullptr};
    return run.loop_depth;
}

// Pending jumps are chained through operand2; each receives the target as
// its operand1.
void resolve_jumps(Instruction* list, Instruction* target) {
    for (Instruction* cell = list; cell; cell = static_cast<Instruction*>(cell->operand2))
        cell->operand1 = target;
}

void resolve_continues(int depth) {
    if (LoopContext* loop = loop_entry(depth)) {
        resolve_jumps(loop->continue_list, run.emit_position);
        loop->continue_list = nullptr;
    }
}

void close_loop(int depth) {
    if (LoopContext* loop = loop_entry(depth)) {
        resolve_jumps(loop->break_list, run.emit_position);
        loop->break_list = nullptr;
    }
    run.loop_depth--;
}

// A ";" ends the statement; anything else is left for the next statement.
void expect_semicolon(Token* keyword) {
    TokenRef token = next_token();
    if (token->kind == TK_SEMICOLON) return;
    report_token_error(keyword, "Missing semicolon at end of statement");
    push_back_token(std::move(token));
}

// Recovery for a statement too deeply nested to compile: skips it without
// recursion, keeping braces and parentheses balanced, so that the enclosing
// blocks still find their own closing braces. An else part, or the while part
// of a do, that follows belongs to the skipped statement.
void skip_nested_statement(TokenRef token) {
    int braces = 0;
    int parens = 0;
    int open_dos = 0;
    for (;;) {
        bool done = false;
        switch (token->kind) {
        case TK_EOF:
            push_back_token(std::move(token));
            return;
        case TK_LPAREN:
            parens++;
            break;
        case TK_RPAREN:
            if (parens > 0) parens--;
            break;
        case TK_LBRACE:
            braces++;
            break;
        case TK_RBRACE:
            if (braces == 0) {  // closes an enclosing block
                push_back_token(std::move(token));
                return;
            }
            done = --braces == 0;
            break;
        case TK_SEMICOLON:
            done = braces == 0 && parens == 0;
            break;
        case TK_KEYWORD:
            if (token->keyword == KW_DO && braces == 0) open_dos++;
            break;
        default:
            break;
        }
        token = next_token();
        if (done) {
            if (open_dos > 0 && is_keyword(token.get(), KW_WHILE)) {
                open_dos--;
                continue;
            }
            if (!is_keyword(token.get(), KW_ELSE)) {
                push_back_token(std::move(token));
                return;
            }
        }
    }
}

// expression_statement: expression ";"
void compile_expression_statement(TokenRef first) {
    emit_line_marker(first.get());
    push_back_token(std::move(first));
    TreeRef tree = compile_expression();
    if (!tree) {
        skip_statement();
        return;
    }
    emit_instruction(OP_EXPR, tree.release(), nullptr);

    TokenRef token = next_token();
    switch (token->kind) {
    case TK_SEMICOLON:
        break;
    case TK_IDENT:
    case TK_KEYWORD:
        report_token_error(token.get(), "Semicolon missing at end of previous statement");
        push_back_token(std::move(token));
        break;
    default:
        report_token_error(token.get(), "Syntax error");
        skip_statement();
        break;
    }
}

// if_statement: "if" expression statement [ "else" statement ]
void compile_if(TokenRef keyword) {
    TreeRef condition = compile_expression();
    if (!condition) {
        skip_statement();
        return;
    }
    emit_line_marker(keyword.get());
    Instruction* jump_if_false = emit_instruction(OP_JUMP_IF_FALSE, condition.release(), nullptr);

    compile_statement();

    TokenRef token = next_token();
    if (is_keyword(token.get(), KW_ELSE)) {
        Instruction* jump_to_end = emit_instruction(OP_JUMP, nullptr, nullptr);
        jump_if_false->operand2 = run.emit_position;
        compile_statement();
        jump_to_end->operand1 = run.emit_position;
    } else {
        push_back_token(std::move(token));
        jump_if_false->operand2 = run.emit_position;
    }
}

// The "(" must be there, but it stays part of the condition expression.
bool expect_left_paren() {
    TokenRef token = next_token();
    if (token->kind == TK_LPAREN) {
        push_back_token(std::move(token));
        return true;
    }
    report_token_error(token.get(), "Missing left parenthesis");
    return false;
}

// while_statement: "while" expression statement, the expression beginning with "("
void compile_while(TokenRef keyword) {
    if (!expect_left_paren()) {
        skip_statement();
        return;
    }
    TreeRef condition = compile_expression();
    if (!condition) {
        skip_statement();
        return;
    }
    int depth = open_loop(keyword.get());
    if (depth == 0) return;
    Instruction* top = emit_line_marker(keyword.get());
    Instruction* jump_if_false = emit_instruction(OP_JUMP_IF_FALSE, condition.release(), nullptr);

    compile_statement();

    resolve_continues(depth);
    emit_instruction(OP_JUMP, top, nullptr);
    jump_if_false->operand2 = run.emit_position;
    close_loop(depth);
}

// One of the two ";" between the parts of a for header.
bool expect_for_semicolon() {
    TokenRef token = next_token();
    if (token->kind == TK_SEMICOLON) return true;
    report_token_error(token.get(), "Syntax error");
    return false;
}

// for_statement: "for" "(" expression ";" expression ";" expression ")" statement
void compile_for(TokenRef keyword) {
    TokenRef token = next_token();
    if (token->kind != TK_LPAREN) {
        report_token_error(token.get(), "Missing left parenthesis");
        skip_statement();
        return;
    }

    // Initialisation, condition, increment.
    TreeRef parts[3];
    for (int i = 0; i < 3; i++) {
        parts[i] = compile_expression();
        if (!parts[i] || (i < 2 && !expect_for_semicolon())) {
            skip_statement();
            return;
        }
    }
    ExprNode* condition = parts[1].get();
    if (condition->kind == ND_END) {  // for (;;) runs until break or stop
        condition->kind = ND_CONSTANT;
        condition->value = 1.0;
    }

    token = next_token();
    if (token->kind != TK_RPAREN) {
        report_token_error(token.get(), "Missing right parenthesis");
        skip_statement();
        return;
    }

    int depth = open_loop(keyword.get());
    if (depth == 0) return;
    emit_line_marker(keyword.get());
    emit_instruction(OP_EXPR, parts[0].release(), nullptr);
    Instruction* top = emit_line_marker(keyword.get());
    Instruction* jump_if_false = emit_instruction(OP_JUMP_IF_FALSE, parts[1].release(), nullptr);

    compile_statement();

    resolve_continues(depth);
    emit_line_marker(keyword.get());
    emit_instruction(OP_EXPR, parts[2].release(), nullptr);
    emit_instruction(OP_JUMP, top, nullptr);
    jump_if_false->operand2 = run.emit_position;
    close_loop(depth);
}

// do_statement: "do" statement "while" expression, the expression beginning with "("
void compile_do(TokenRef keyword) {
    int depth = open_loop(keyword.get());
    if (depth == 0) return;
    Instruction* top = emit_line_marker(keyword.get());

    compile_statement();

    // The loop is closed on the error paths too, so that the depth still
    // matches the loops that enclose the statements that follow.
    TokenRef while_token = next_token();
    if (!is_keyword(while_token.get(), KW_WHILE)) {
        report_token_error(while_token.get(), "Expected keyword WHILE");
        close_loop(depth);
        skip_statement();
        return;
    }
    TokenRef token = next_token();
    if (token->kind != TK_LPAREN) {
        report_token_error(token.get(), "Missing left parenthesis");
        close_loop(depth);
        skip_statement();
        return;
    }
    push_back_token(std::move(token));
    TreeRef condition = compile_expression();
    if (!condition) {
        close_loop(depth);
        skip_statement();
        return;
    }

    resolve_continues(depth);
    emit_instruction(OP_LINE, condition->line ? condition->line : while_token->line, nullptr);
    Instruction* jump_if_false = emit_instruction(OP_JUMP_IF_FALSE, condition.release(), nullptr);
    emit_instruction(OP_JUMP, top, nullptr);
    jump_if_false->operand2 = run.emit_position;
    close_loop(depth);
}

// loop_exit: ( "break" | "continue" ) [ ";" ]
// break and continue: a pending jump on the innermost loop's list.
void compile_loop_exit(TokenRef keyword, bool is_break) {
    if (run.loop_depth == 0) {
        report_token_error(keyword.get(), is_break ? "BREAK statement is not in range of WHILE or FOR statment."
                                                   : "CONTINUE statement is not in range of WHILE or FOR statment.");
    } else if (LoopContext* loop = loop_entry(run.loop_depth)) {
        Instruction*& list = is_break ? loop->break_list : loop->continue_list;
        list = emit_instruction(OP_JUMP, nullptr, list);
    }

    TokenRef token = next_token();
    if (token->kind != TK_SEMICOLON) push_back_token(std::move(token));
}

// simple_statement: ( "stop" | "nextframe" | "epilog" | "epilogue" ) ";"
void compile_simple(TokenRef keyword, Opcode opcode) {
    emit_line_marker(keyword.get());
    emit_instruction(opcode, nullptr, nullptr);
    if (opcode == OP_NEXTFRAME || opcode == OP_EPILOG) run.frame_statements_seen = true;
    expect_semicolon(keyword.get());
}

// subchar_statement: "subchar" string ";"
void compile_subchar(TokenRef keyword) {
    TokenRef text = next_token();
    if (text->kind != TK_STRING) {
        report_token_error(text.get(), "String value expected after subchar");
        skip_statement();
        return;
    }
    const char* chars = text->text ? text->text : "";
    if (std::strlen(chars) != 1) report_token_error(text.get(), "String parameter for subchar must be 1 character");
    // An empty string keeps the character in force rather than making the
    // terminator a substitution character.
    if (chars[0] != '\0') run.subst_char = chars[0];
    expect_semicolon(keyword.get());
}

// ofile_statement: "ofile" string ";"
void compile_ofile(TokenRef keyword) {
    TokenRef text = next_token();
    if (text->kind != TK_STRING) {
        report_token_error(text.get(), "File name expected as string argument");
        push_back_token(std::move(text));
        skip_statement();
        return;
    }
    run.output_pattern = text->text ? text->text : "";
    if (run.output_pattern.find('#') == std::string::npos)
        report_token_error(text.get(), "Output file name must contain '###' string");
    expect_semicolon(keyword.get());
}

// bfile_statement: "bfile" string ";"
void compile_bfile(TokenRef keyword) {
    TokenRef text = next_token();
    if (text->kind != TK_STRING) {
        report_token_error(text.get(), "File name expected as string argument");
        skip_statement();
        return;
    }
    // Expanded now, with the values the variables hold at this point.
    run.batch_name = substitute_text(text->text ? text->text : "");
    expect_semicolon(keyword.get());
}

// keyword_statement: declaration | if_statement | while_statement | for_statement | do_statement | loop_exit | simple_statement | subchar_statement | ofile_statement | bfile_statement
void compile_keyword_statement(TokenRef keyword) {
    switch (keyword->keyword) {
    case KW_BFILE: compile_bfile(std::move(keyword)); return;
    case KW_BREAK: compile_loop_exit(std::move(keyword), true); return;
    case KW_CONTINUE: compile_loop_exit(std::move(keyword), false); return;
    case KW_EPILOG: compile_simple(std::move(keyword), OP_EPILOG); return;
    case KW_NEXTFRAME: compile_simple(std::move(keyword), OP_NEXTFRAME); return;
    case KW_STOP: compile_simple(std::move(keyword), OP_STOP); return;
    case KW_FOR: compile_for(std::move(keyword)); return;
    case KW_IF: compile_if(std::move(keyword)); return;
    case KW_WHILE: compile_while(std::move(keyword)); return;
    case KW_DO: compile_do(std::move(keyword)); return;
    case KW_OFILE: compile_ofile(std::move(keyword)); return;
    case KW_SUBCHAR: compile_subchar(std::move(keyword)); return;
    case KW_VAR: compile_declaration(std::move(keyword)); return;
    case KW_ELSE:
        report_token_error(keyword.get(), "This ELSE is not within an IF statement");
        break;
    default:
        report_token_error(keyword.get(), "Unrecognized statement");
        break;
    }
}

}  // namespace

// statement: ";" | block | keyword_statement | expression_statement
void compile_statement() {
    TokenRef token = next_token();
    if (token->kind == TK_EOF) {
        push_back_token(std::move(token));
        return;
    }
    bool nests = holds_statements(token.get());
    if (nests && run.statements.nesting >= MAX_STATEMENT_NESTING) {
        report_token_error(token.get(), NESTED_TOO_DEEPLY);
        skip_nested_statement(std::move(token));
        return;
    }
    NestingGuard guard(nests);

    switch (token->kind) {
    case TK_SEMICOLON:
        break;
    case TK_LBRACE:
        push_back_token(std::move(token));
        compile_block();
        break;
    case TK_RBRACE:
        report_token_error(token.get(), "There is no matching open brace for this close brace");
        break;
    case TK_KEYWORD:
        compile_keyword_statement(std::move(token));
        break;
    default:
        compile_expression_statement(std::move(token));
        break;
    }
}

// block: "{" { statement } "}"
void compile_block() {
    TokenRef brace = next_token();
    if (brace->kind != TK_LBRACE) {
        push_back_token(std::move(brace));
        return;
    }
    for (;;) {
        TokenRef token = next_token();
        if (token->kind == TK_RBRACE) break;
        if (token->kind == TK_EOF) {
            int number = brace->line ? brace->line->number : 0;
            report_line_error(nullptr, strprintf("The open brace on line %d is not properly matched", number));
            push_back_token(std::move(token));
            break;
        }
        push_back_token(std::move(token));
        compile_statement();
    }
}

// Error recovery: the rest of the statement, up to its ";", is passed over.
void skip_statement() {
    if (run.compile_error_count < INT16_MAX) run.compile_error_count++;
    for (;;) {
        TokenRef token = next_token();
        if (token->kind == TK_SEMICOLON) return;
        if (token->kind == TK_EOF) {
            push_back_token(std::move(token));
            return;
        }
    }
}

// program: { statement } end_of_input
Instruction* compile_program(const StatementDone& statement_done) {
    run.compile_error_count = 0;
    run.loop_depth = 0;

    Instruction* first = new_block();
    run.code_start = first;
    run.emit_position = first;
    run.block_cell_count = 0;

    // Hands a finished top-level statement on while the code can still run;
    // its cells are then free for the next statement, except under /M,
    // where every block stays as allocated.
    Instruction* statement_start = first;
    auto hand_on = [&] {
        if (!statement_done || run.compile_error_count != 0 || run.error_count != 0) return;
        if (statement_start == run.emit_position) return;
        statement_done(statement_start, run.emit_position);
        if (!run.options.memory_checking) {
            run.emit_position = first;
            run.block_cell_count = 0;
        }
        statement_start = run.emit_position;
    };

    // The last statement goes with the stop, so that each way out of it
    // reaches a stop of its own.
    for (;;) {
        compile_statement();
        TokenRef token = next_token();
        bool at_end = token->kind == TK_EOF;
        push_back_token(std::move(token));
        if (at_end) break;
        hand_on();
    }
    emit_instruction(OP_STOP, nullptr, nullptr);
    hand_on();

    if (run.compile_error_count != 0) {
        heap_free(first);
        run.code_start = nullptr;
        run.emit_position = nullptr;
        return nullptr;
    }
    return run.code_start;
}
