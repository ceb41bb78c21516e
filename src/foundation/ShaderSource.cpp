/*
 * Counts the tokens that a shader's macros would produce without building the expanded text, so
 * that a short source with an enormous expansion is refused cheaply. The constructor gathers the
 * macro definitions and the remaining tokens, and the measuring then walks those tokens, going
 * down into replacements and call arguments. Passing a limit throws std::runtime_error from
 * whatever depth it is met at, and shaderSourceRefusal() returns its message as the reason.
 */
#include "foundation/ShaderSource.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace NQ {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// The number of tokens that a shader source expands to, as far as its macros tell: each use of a macro counts the
/// expansion of its replacement, in which each parameter counts the expansion of its argument.
class ShaderExpansion {
public:
    explicit ShaderExpansion(std::string_view source)
    {
        std::string joined(source);
        // The search resumes where it erased, since the next continuation may have moved there.
        // Joining first lets a directive spread over several lines be read as one.
        for (std::size_t at = joined.find("\\\n"); at != std::string::npos; at = joined.find("\\\n", at))
            joined.erase(at, 2);
        std::size_t begin = 0;
        while (begin < joined.size()) {
            std::size_t end = joined.find('\n', begin);
            if (end == std::string::npos)
                end = joined.size();
            std::vector<Token> line = tokenize(std::string_view(joined).substr(begin, end - begin));
            begin = end + 1;
            if (!line.empty() && line[0].text == "#")
                define(line);
            else
                text_.insert(text_.end(), line.begin(), line.end());
        }
    }

    std::size_t tokens() { return measure(text_, 0); }

private:
    struct Token {
        std::string text;
        std::size_t weight = 0; ///< Of a substituted argument: its expanded tokens. Zero for a token of the text.
        bool spaced = false;    ///< Whether white space comes before it.
    };

    struct Macro {
        bool function = false;
        std::vector<std::string> parameters;
        std::vector<Token> replacement;
    };

    static constexpr int maxDepth = 200;

    std::vector<Token> tokenize(std::string_view line)
    {
        std::vector<Token> tokens;
        bool spaced = false;
        for (std::size_t at = 0; at < line.size();) {
            const char c = line[at];
            const std::size_t count = tokens.size();
            if (isSpace(c)) {
                ++at;
                spaced = true;
                continue;
            } else if (line.substr(at, 2) == "/*" || inComment_) {
                // The search starts past the opening, so that a slash right after it does not
                // close the comment. Without a close, inComment_ carries the comment into the next
                // line.
                const std::size_t close = line.find("*/", inComment_ ? at : at + 2);
                inComment_ = close == std::string_view::npos;
                at = inComment_ ? line.size() : close + 2;
                spaced = true;
                continue;
            } else if (line.substr(at, 2) == "//") {
                break;
            } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                const std::size_t begin = at;
                while (at < line.size() && (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_'))
                    ++at;
                tokens.push_back({std::string(line.substr(begin, at - begin))});
            } else {
                // Operators are not joined: += counts as two tokens and 1.5 as three.
                tokens.push_back({std::string(1, c)});
                ++at;
            }
            if (tokens.size() > count) {
                tokens.back().spaced = spaced;
                spaced = false;
            }
        }
        return tokens;
    }

    void define(const std::vector<Token>& line)
    {
        if (line.size() < 3 || line[1].text != "define")
            return;
        Macro macro;
        std::size_t at = 3;
        // A function-like macro's parenthesis follows its name directly.
        if (at < line.size() && line[at].text == "(" && !line[at].spaced) {
            // With `#define SQ(x) x*x`, x becomes the parameter and the replacement is x, * and x.
            // A space before the parenthesis would make SQ object-like, with (x) part of its
            // replacement.
            macro.function = true;
            for (++at; at < line.size() && line[at].text != ")"; ++at)
                if (line[at].text != ",")
                    macro.parameters.push_back(line[at].text);
            ++at;
        }
        // An unclosed parameter list leaves the index past the end. An empty replacement measures
        // as 0.
        if (at < line.size())
            macro.replacement.assign(line.begin() + static_cast<std::ptrdiff_t>(at), line.end());
        macros_[line[2].text] = std::move(macro);
    }

    // Bounds the work and not just the result: macros with empty replacements can take very many
    // steps while adding no tokens. The count is not reset between macros.
    void step()
    {
        if (++steps_ > maxShaderTokens)
            throw std::runtime_error("the shader's macros expand to more than " + std::to_string(maxShaderTokens) +
                          " tokens");
    }

    // With A defined as `B B` and B as `x x`, a use of A measures 2 + 2 = 4.
    std::size_t measure(const std::vector<Token>& tokens, int depth)
    {
        if (depth > maxDepth)
            throw std::runtime_error("the shader's macros nest more than " + std::to_string(maxDepth) + " deep");
        std::size_t total = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            step();
            const Token& token = tokens[i];
            const auto macro = token.weight ? macros_.end() : macros_.find(token.text);
            // An argument's weight is already expanded, so its name is not looked up again. An
            // object-like macro named inside its own replacement stays one token, as in the C
            // preprocessor, which ends the recursion of `#define A A`.
            if (macro == macros_.end() || active_.contains(token.text)) {
                total += token.weight ? token.weight : 1;
            } else if (!macro->second.function) {
                active_.insert(token.text);
                total += measure(macro->second.replacement, depth + 1);
                active_.erase(token.text);
            } else if (i + 1 < tokens.size() && tokens[i + 1].text == "(" && !tokens[i + 1].weight) {
                std::vector<std::size_t> arguments;
                // The index moves to the closing parenthesis, so the arguments count through the
                // replacement and not a second time.
                i = measureArguments(tokens, i + 1, depth, arguments);
                total += measure(substituted(macro->second, arguments), depth + 1);
            } else {
                total += 1;
            }
            // Checked after each token, so the sum cannot overflow: what one token adds is itself
            // at most maxShaderTokens.
            if (total > maxShaderTokens)
                throw std::runtime_error("the shader's macros expand to more than " +
                              std::to_string(maxShaderTokens) + " tokens");
        }
        return total;
    }

    /// Measures the arguments of the call whose parenthesis opens at `open`; returns the index of its close.
    std::size_t measureArguments(const std::vector<Token>& tokens, std::size_t open, int depth,
                                 std::vector<std::size_t>& arguments)
    {
        int parentheses = 0;
        std::vector<Token> argument;
        std::size_t i = open;
        for (; i < tokens.size(); ++i) {
            step();
            const std::string& text = tokens[i].weight ? std::string() : tokens[i].text;
            // For `(a,(b,c))` the outer parentheses are dropped and the inner comma is at depth 2,
            // so the arguments measure 1 and 5.
            if (text == "(" && parentheses++ == 0)
                continue;
            if ((text == ")" && --parentheses == 0) || (text == "," && parentheses == 1)) {
                arguments.push_back(measure(argument, depth + 1));
                argument.clear();
                if (text == ")")
                    break;
                continue;
            }
            argument.push_back(tokens[i]);
        }
        return i;
    }

    // With x*x as the replacement and an argument of 3 tokens, the weights are 3, 0 and 3, which
    // measure() sums to 3 + 1 + 3 = 7.
    std::vector<Token> substituted(const Macro& macro, const std::vector<std::size_t>& arguments)
    {
        std::vector<Token> body = macro.replacement;
        for (Token& token : body) {
            step();
            // The weight is at least 1, since 0 marks an ordinary token, so an empty or missing
            // argument counts as one.
            for (std::size_t p = 0; p < macro.parameters.size(); ++p)
                if (!token.weight && token.text == macro.parameters[p])
                    token.weight = std::max<std::size_t>(p < arguments.size() ? arguments[p] : 0, 1);
        }
        return body;
    }

    std::map<std::string, Macro> macros_;
    std::set<std::string> active_;
    std::vector<Token> text_;
    std::size_t steps_ = 0;
    bool inComment_ = false;
};

} // namespace

std::string shaderSourceRefusal(std::string_view source)
try {
    // Comes before the copying and tokenizing, whose memory grows with the source.
    if (source.size() > maxShaderBytes)
        return "the shader source has " + std::to_string(source.size()) + " bytes, more than the " +
               std::to_string(maxShaderBytes) + " that a shader may have";
    ShaderExpansion(source).tokens();
    return {};
} catch (const std::runtime_error& refused) {
    return refused.what();
}

} // namespace NQ
