#!/usr/bin/env bash
# Writes the fuzz dictionaries in fuzz/dict/ from the sources: JSON and ZIP tokens by hand, the
# engine's rule names, object keys, kinds and refusal codes read from rules/src. Re-run it when
# rules are added; the output is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/dict

json_tokens() {
  cat <<'TOKENS'
"{"
"}"
"["
"]"
":"
","
"\""
"true"
"false"
"null"
"-0"
"1e21"
"1e-7"
"1.5"
"-1"
"4294967294"
"4294967295"
"9007199254740993"
"1e400"
"\\u0000"
"\\ud800"
"\\udc00"
"\\ud83d\\ude00"
"\\n"
"\\\\"
"\"\""
"{}"
"[]"
"\"__proto__\""
"\"0\""
"\"01\""
TOKENS
}

# Identifier-like string literals of the rules: object keys, request kinds, end names, codes.
engine_words() {
  grep -rhoE '"[A-Za-z][A-Za-z0-9_.:/-]{1,40}"' rules/src rules/include | sort -u | sed 's/^"\(.*\)"$/"\\"\1\\""/'
  grep -rhoE 'RuleDef\{"[A-Za-z]+"' rules/src | sed 's/RuleDef{//' | sort -u
}

zip_tokens() {
  printf '%s\n' '"PK\x03\x04"' '"PK\x01\x02"' '"PK\x05\x06"' '"PK\x06\x06"' '"PK\x06\x07"' \
    '"PK\x07\x08"' '"\x14\x00"' '"\x0a\x00"' '"\x08\x00"' '"\x00\x00"' '"\xff\xff\xff\xff"' \
    '"\xff\xff"' '"\x01\x00"' '"up"' '"\x75\x70"' '"\x75\x63"' '"\x00\x08"' '"\x00\x00\x00\x00"' \
    '"\x03\x00"' '"\xa4\x81"' '"\xed\x41"' '"manifest.json"' '"frames/"' '"../"' '"./"' '"//"' \
    '"word/document.xml"' '"[Content_Types].xml"'
}

xml_tokens() {
  printf '%s\n' '"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"' '"<"' '">"' \
    '"/>"' '"</"' '"<?"' '"?>"' '"<!--"' '"-->"' '"<![CDATA["' '"]]>"' '"<!DOCTYPE"' '"<!"' \
    '"&amp;"' '"&lt;"' '"&gt;"' '"&quot;"' '"&apos;"' '"&#"' '"&#x"' '"&#x10FFFF;"' '"&#xD800;"' \
    '"&#0;"' '";"' '"="' '"=\""' '"\""' '"\x27"' '"xmlns"' '"xmlns:"' '"xml:"' '"xml:space"' \
    '"\x0d\x0a"' '"\xef\xbb\xbf"' '"\xff\xfe"' '"xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""' \
    '"xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""' \
    '"xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""' \
    '"xmlns:v=\"urn:schemas-microsoft-com:vml\""' \
    '"xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""' \
    '"w:document"' '"w:body"' '"w:p"' '"w:r"' '"w:t"' '"w:tbl"' '"w:tr"' '"w:tc"' '"w:sdt"' \
    '"w:sdtContent"' '"w:drawing"' '"w:pict"' '"w:object"' '"a:blip"' '"r:embed"' '"r:id"' \
    '"r:pict"' '"v:imagedata"' '"mc:AlternateContent"' '"mc:Choice"' '"mc:Fallback"' \
    '"Relationship"' '"Id=\"rId1\""' '"Target=\"media/image1.png\""' \
    '"Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\""' \
    '"__proto__"' '"constructor"' '".png"' '".jpeg"' '".emf"'
}

json_tokens >"$out/json_read.dict"
{ json_tokens; engine_words; } >"$out/rule_call.dict"
{ json_tokens; engine_words; } >"$out/trace_steps.dict"
{ json_tokens; engine_words; } >"$out/process_read.dict"
{ json_tokens; engine_words; } >"$out/record_parse.dict"
zip_tokens >"$out/zip_read.dict"
xml_tokens >"$out/xml_read.dict"
{ zip_tokens; xml_tokens; printf '%s\n' '"word/_rels/document.xml.rels"' '"_rels/.rels"' '"word/media/"'; } >"$out/docx_extract.dict"
{ json_tokens; engine_words; } >"$out/pdf_replay.dict"
{ json_tokens; engine_words; zip_tokens; } >"$out/package_plans.dict"
{ json_tokens; engine_words; } >"$out/fold.dict"
