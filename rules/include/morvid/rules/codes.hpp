// Every refusal code the engine can return, in one place. Rules, readers and the bridge refuse
// with these constants (`Refusal::error(code::bad_json)`), never with a literal.
//
// Each line's comment starts with the kind the code is returned as ("error:", "skip:" or
// "error, skip:"), then says when. scripts/gen-code-types.js reads exactly this shape to write
// the `ErrorCode` and `SkipCode` unions of index.d.ts; a test checks the two agree.
#pragma once

namespace morvid::code {

// ---- Bridge: rulesCall, rulesContentSha256 and the asynchronous exports
inline constexpr char bad_name[] = "bad-name";  // error: rule name missing, not a String, or over 64 units
inline constexpr char bad_args[] = "bad-args";  // error: an argument list or want of the wrong shape
inline constexpr char no_object_keys[] = "no-object-keys";  // error: the global Object.keys is not a function
inline constexpr char getter_threw[] = "getter-threw";  // skip: reading an argument element or property threw
inline constexpr char panic[] = "panic";  // error: the rule faulted; the host is never brought down
inline constexpr char key_surrogate[] = "key-surrogate";  // skip: a result key holds an unpaired surrogate
inline constexpr char bad_buffer[] = "bad-buffer";  // error: not a Uint8Array or Uint8ClampedArray
inline constexpr char large[] = "large";  // skip: rulesContentSha256 of more than 1 MiB
inline constexpr char too_large[] = "too-large";  // error, skip: a value or input beyond the bridge's limits

// ---- Value conversion from the host
inline constexpr char too_deep[] = "too-deep";  // skip: a value nested deeper than the conversion allows
inline constexpr char keys_threw[] = "keys-threw";  // skip: Object.keys threw on an argument object
inline constexpr char keys_shape[] = "keys-shape";  // skip: Object.keys gave something other than String keys
inline constexpr char exotic_object[] = "exotic-object";  // skip: an object the engine does not model
inline constexpr char sparse_array[] = "sparse-array";  // skip: an Array with holes
inline constexpr char function[] = "function";  // skip: a function value
inline constexpr char unsupported_type[] = "unsupported-type";  // skip: a Symbol, BigInt or other type
inline constexpr char string_too_long[] = "string-too-long";  // skip: a String past the unit limit

// ---- Dispatch and argument readers
inline constexpr char unknown_rule[] = "unknown-rule";  // error: no rule of that exact name
inline constexpr char bad_json[] = "bad-json";  // error: a JSON-text argument is not valid JSON
inline constexpr char json_too_large[] = "json-too-large";  // skip: a JSON text of more than 200,000 values
inline constexpr char json_too_deep[] = "json-too-deep";  // skip: a JSON text nested past the reader's depth
inline constexpr char bad_trace[] = "bad-trace";  // error: a step-machine trace that is not an Array
inline constexpr char bad_input[] = "bad-input";  // error: a step machine's input fails its reader
inline constexpr char not_a_string[] = "not-a-string";  // skip: a String argument of another type
inline constexpr char coerced[] = "coerced";  // skip: the host would coerce this value
inline constexpr char js_throws[] = "js-throws";  // skip: the host's own code would throw here

// ---- Documents and names
inline constexpr char bad_ctx[] = "bad-ctx";  // error: a path context without String "platform" and "cwd"
inline constexpr char win32_drive_cwd[] = "win32-drive-cwd";  // skip: a Windows cwd the engine does not resolve

// ---- Value model: records and hashing
inline constexpr char bad_key_length[] = "bad-key-length";  // error: a key length other than 16, 32 or 40
inline constexpr char bad_parts[] = "bad-parts";  // error: key parts that are not an Array
inline constexpr char record_name_type[] = "record-name-type";  // skip: a record name the host would coerce

// ---- Saving and versions
inline constexpr char bad_steps[] = "bad-steps";  // error: a step list that is not an Array
inline constexpr char bad_step[] = "bad-step";  // error: a step list element that is not a step
inline constexpr char version_object[] = "version-object";  // skip: a "version" that is an Array or Object
inline constexpr char date_value[] = "date-value";  // skip: a date that is not a String
inline constexpr char date_format[] = "date-format";  // skip: a date in neither accepted form
inline constexpr char date_edge[] = "date-edge";  // skip: a date the host's calendar would read otherwise
inline constexpr char date_offset[] = "date-offset";  // skip: a time-zone offset that is not a finite Number
inline constexpr char date_range[] = "date-range";  // skip: a day outside the supported range

// ---- Review
inline constexpr char bad_policy[] = "bad-policy";  // error: a library policy other than "current" or two-lane

// ---- Lineage: step merging
inline constexpr char bad_ids[] = "bad-ids";  // error: mergeSteps or spliceGroups ids that are not an Array

// ---- Packages: ZIP structure (first match wins, in reading order)
inline constexpr char zip_not_zip[] = "zip-not-zip";  // error: no end record, data not starting with a local header
inline constexpr char zip_no_end[] = "zip-no-end";  // error: no end record, data starting with a local header
inline constexpr char zip_end_of_data[] = "zip-end-of-data";  // error: a read beyond the data
inline constexpr char zip_signature[] = "zip-signature";  // error: a record lacks its signature
inline constexpr char zip_encrypted[] = "zip-encrypted";  // error: a central record has the encryption flag
inline constexpr char zip_multi_volume[] = "zip-multi-volume";  // error: more than one disk
inline constexpr char zip_zip64_locator[] = "zip-zip64-locator";  // error: zip64 markers without a locator
inline constexpr char zip_zip64_end[] = "zip-zip64-end";  // error: no zip64 end record
inline constexpr char zip_missing_bytes[] = "zip-missing-bytes";  // error: the end record lies too early
inline constexpr char zip_records[] = "zip-records";  // error: entries promised, no central record found
inline constexpr char zip_size_unknown[] = "zip-size-unknown";  // error: a size still 0xFFFFFFFF after zip64
inline constexpr char zip_compression[] = "zip-compression";  // error: neither stored nor deflate
inline constexpr char zip_null_entry[] = "zip-null-entry";  // error: a file that Unix permissions made a directory
inline constexpr char zip_hang[] = "zip-hang";  // error: zip64 extensible data whose fields loop
inline constexpr char zip_size_mismatch[] = "zip-size-mismatch";  // error: inflated size differs from the declared one

// ---- Packages: limits
inline constexpr char bounds_entries[] = "bounds-entries";  // error: more entries than the limits allow
inline constexpr char bounds_entry[] = "bounds-entry";  // error: an entry declares more than its limit
inline constexpr char bounds_total[] = "bounds-total";  // error: declared sizes add up past the total limit
inline constexpr char too_large_entry[] = "too-large-entry";  // error: an entry inflates past its limit
inline constexpr char too_large_total[] = "too-large-total";  // error: inflating exhausts the total budget

// ---- Packages: seal and open plans, manifests and work directories
inline constexpr char too_large_package[] = "too-large-package";  // error: a package of more bytes than the limits allow
inline constexpr char too_large_manifest[] = "too-large-manifest";  // error: a manifest entry declaring more than its limit
inline constexpr char missing_manifest[] = "missing-manifest";  // error: a package without a "manifest.json" file
inline constexpr char type_error[] = "type-error";  // error: a document the host's sealing or opening would throw on
inline constexpr char working_dir_shape[] = "working-dir-shape";  // skip: a work directory that is not an absolute folder path
inline constexpr char case_fold_length[] = "case-fold-length";  // skip: a Windows path segment whose lower case changes length

// ---- Packages: step images
inline constexpr char object_key[] = "object-key";  // skip: a frame look-up key that is an Array or Object
inline constexpr char prototype_key[] = "prototype-key";  // skip: a frame look-up key every plain object inherits

// ---- Document import: XML reader (the first error ends the parse)
inline constexpr char xml_decl[] = "xml-decl";  // error: a malformed XML declaration
inline constexpr char xml_root[] = "xml-root";  // error: something other than comments or instructions before the root element, or no root
inline constexpr char xml_trailing[] = "xml-trailing";  // error: something other than comments or instructions after the root element
inline constexpr char xml_name[] = "xml-name";  // error: a name missing where required, or followed by a non-ASCII character
inline constexpr char xml_syntax[] = "xml-syntax";  // error: "]]>" in text, an unclosed or mismatched element, an attribute not after whitespace
inline constexpr char xml_attr[] = "xml-attr";  // error: an attribute without "=" or quote, with "<", or cut off
inline constexpr char xml_attr_duplicate[] = "xml-attr-duplicate";  // error: two attributes with one name
inline constexpr char xml_namespace[] = "xml-namespace";  // error: an unbound prefix or a forbidden namespace declaration
inline constexpr char xml_depth[] = "xml-depth";  // error: an element nested deeper than 256 levels
inline constexpr char xml_char[] = "xml-char";  // error: an invalid character, or a reference to one
inline constexpr char xml_entity[] = "xml-entity";  // error: an unknown or malformed reference
inline constexpr char xml_comment[] = "xml-comment";  // error: a comment without "-->" or with "--" inside
inline constexpr char xml_cdata[] = "xml-cdata";  // error: a CDATA section without "]]>"
inline constexpr char xml_markup[] = "xml-markup";  // error: "<!" in content that is no comment or CDATA section
inline constexpr char xml_pi[] = "xml-pi";  // error: a processing instruction with a bad target or without "?>"

// ---- Document import: DOCX extraction
inline constexpr char damaged[] = "damaged";  // error: an archive the host's ZIP library cannot finish reading
inline constexpr char docx_no_document[] = "docx-no-document";  // error: no "word/document.xml" part
inline constexpr char docx_no_body[] = "docx-no-body";  // error: a document part without a body element
inline constexpr char docx_ext_prototype_key[] = "docx-ext-prototype-key";  // error: a picture extension "__proto__" or "constructor"

// ---- Document import: PDF trace replay (the first broken rule ends the replay)
inline constexpr char pdf_trace[] = "pdf-trace";  // error: a trace, page, text list, name or encoding record of the wrong shape
inline constexpr char pdf_page_not_read[] = "pdf-page-not-read";  // error: a page within the caps whose images were not listed
inline constexpr char pdf_page_read_past_caps[] = "pdf-page-read-past-caps";  // error: a page at the caps whose images were listed
inline constexpr char pdf_image_not_read[] = "pdf-image-not-read";  // error: an image within the caps that was not read
inline constexpr char pdf_image_read_past_caps[] = "pdf-image-read-past-caps";  // error: an image at the caps that was read
inline constexpr char pdf_shared_image_read_again[] = "pdf-shared-image-read-again";  // error: a shared image seen before not taken from the cache
inline constexpr char pdf_image_reused_unread[] = "pdf-image-reused-unread";  // error: a shared image first seen but claimed from the cache
inline constexpr char pdf_encode_refused[] = "pdf-encode-refused";  // error: an image the rules encode that was not encoded
inline constexpr char pdf_encode_attempted[] = "pdf-encode-attempted";  // error: an image encoded that the rules do not encode
inline constexpr char pdf_scale[] = "pdf-scale";  // error: an image encoded at another size than the plan

// ---- Document import: comparison
inline constexpr char over_caps[] = "over-caps";  // error: the engine's import result holds more or larger images than the comparison's caps
inline constexpr char pdf_trace_json[] = "pdf-trace-json";  // skip: a PDF trace text that is not one JSON value

}  // namespace morvid::code
