#include "engine/pdf/pdf_key_order.hpp"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <memory>
#include <set>

namespace blandify {
namespace {

using Token = QPDFTokenizer::Token;

class Tokens {
public:
    explicit Tokens(std::string_view text)
        : input_(std::make_shared<BufferInputSource>("dictionary", std::string(text))) {
        tokenizer_.allowEOF();
    }
    Token next() { return tokenizer_.readToken(input_, "dictionary", true); }
    qpdf_offset_t tell() const { return input_->tell(); }
    void seek(qpdf_offset_t at) { input_->seek(at, SEEK_SET); }

private:
    std::shared_ptr<InputSource> input_;
    QPDFTokenizer tokenizer_;
};

bool opens(const Token& t) { return t.getType() == QPDFTokenizer::tt_dict_open || t.getType() == QPDFTokenizer::tt_array_open; }
bool closes(const Token& t) { return t.getType() == QPDFTokenizer::tt_dict_close || t.getType() == QPDFTokenizer::tt_array_close; }
bool ends(const Token& t) { return t.getType() == QPDFTokenizer::tt_eof || t.getType() == QPDFTokenizer::tt_bad; }

// After "N", takes "G R" when they follow, so that a reference counts as one
// value; otherwise leaves the input where it was.
void skipReferenceTail(Tokens& tokens) {
    const auto at = tokens.tell();
    if (tokens.next().getType() == QPDFTokenizer::tt_integer) {
        auto r = tokens.next();
        if (r.getType() == QPDFTokenizer::tt_word && r.getValue() == "R") return;
    }
    tokens.seek(at);
}

// Skips one value whose first token is given; false when the input ends or
// breaks inside it. Nesting is counted, not recursed into.
bool skipValue(Tokens& tokens, const Token& first) {
    if (ends(first) || closes(first)) return false;
    if (first.getType() == QPDFTokenizer::tt_integer) skipReferenceTail(tokens);
    if (!opens(first)) return true;
    for (std::size_t depth = 1; depth > 0;) {
        auto t = tokens.next();
        if (ends(t)) return false;
        if (opens(t)) ++depth;
        if (closes(t)) --depth;
    }
    return true;
}

// Moves past "N G obj" when the text starts with it; true when a dictionary
// opens next.
bool openDictionary(Tokens& tokens) {
    auto t = tokens.next();
    if (t.getType() == QPDFTokenizer::tt_integer) {
        if (tokens.next().getType() != QPDFTokenizer::tt_integer) return false;
        auto obj = tokens.next();
        if (obj.getType() != QPDFTokenizer::tt_word || obj.getValue() != "obj") return false;
        t = tokens.next();
    }
    return t.getType() == QPDFTokenizer::tt_dict_open;
}

}  // namespace

std::vector<std::string> dictionaryKeysInOrder(std::string_view text) {
    std::vector<std::string> keys;
    try {
        Tokens tokens(text);
        if (!openDictionary(tokens)) return keys;
        std::set<std::string> seen;
        for (;;) {
            auto key = tokens.next();
            if (key.getType() != QPDFTokenizer::tt_name) break;
            if (seen.insert(key.getValue()).second) keys.push_back(key.getValue());
            if (!skipValue(tokens, tokens.next())) break;
        }
    } catch (const std::exception&) {
        // What was read stays; the rest of the order is not known.
    }
    return keys;
}

namespace {

// The object at index in an object stream: its header holds pairs of
// object number and offset, the offsets counted from /First.
std::vector<std::string> keysInObjectStream(QPDF& pdf, int streamNumber, int index) {
    auto stream = pdf.getObjectByID(streamNumber, 0);
    if (!stream.isStream() || index < 0) return {};
    auto first = stream.getDict().getKey("/First");
    if (!first.isInteger() || first.getIntValue() < 0) return {};
    auto data = stream.getStreamData(qpdf_dl_generalized);
    const std::string_view bytes(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    const auto start = static_cast<std::size_t>(first.getIntValue());
    if (start > bytes.size()) return {};
    Tokens header(bytes.substr(0, start));
    long long offset = -1;
    for (int i = 0; i <= index; ++i) {
        auto number = header.next();
        auto at = header.next();
        if (number.getType() != QPDFTokenizer::tt_integer || at.getType() != QPDFTokenizer::tt_integer) return {};
        if (i == index) offset = std::stoll(at.getValue());
    }
    if (offset < 0 || static_cast<std::size_t>(offset) > bytes.size() - start) return {};
    return dictionaryKeysInOrder(bytes.substr(start + static_cast<std::size_t>(offset)));
}

}  // namespace

std::vector<std::string> indirectKeysInOrder(QPDF& pdf, QPDFObjGen og, const ReadAt& readAt) {
    auto table = pdf.getXRefTable();
    auto entry = table.find(og);
    if (entry == table.end()) return {};
    if (entry->second.getType() == 1) return dictionaryKeysInOrder(readAt(entry->second.getOffset(), kKeyOrderWindow));
    if (entry->second.getType() == 2)
        return keysInObjectStream(pdf, entry->second.getObjStreamNumber(), entry->second.getObjStreamIndex());
    return {};
}

}  // namespace blandify
