// The JSON answers of the worker, one compact object per path.
#pragma once

#include <string>
#include <string_view>

#include "morvid/ocr/recognition.hpp"

namespace morvid::ocr {

// Written when not even the unencodable-answer object can be encoded (the path itself is not
// UTF-8, say).
inline constexpr std::string_view kUnencodableFallback = R"({"error":"unencodable result"})";

// The answer for `path` as compact JSON without the line feed:
//   {"file","w","h","lines":[{"text","conf","box","words":[{"text","box","at"}]}]}
//   {"file","error":"unreadable"}
//   {"file","error":"recognition failed","domain","code"}
// An answer that cannot be encoded (text that is not UTF-8) becomes
// {"file","error":"unencodable result"}, and at worst kUnencodableFallback.
std::string encode_answer(std::string_view path, const Recognition& recognition);

}  // namespace morvid::ocr
