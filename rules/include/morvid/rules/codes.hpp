// Every refusal code the engine can return, in one table. Rules, readers and the bridge refuse
// with these constants (`Refusal::error(code::bad_json)`), never with a literal: a code is made
// nowhere else (code.hpp), and its type says the kinds it is returned as. `ErrorCode`: only as
// an error; `SkipCode`: only as a skip; `EitherCode`: as an error in one place and a skip in
// another (the comment says where), so `Refusal::error` and `Refusal::skip` both take it.
//
// One code a line, `static constexpr <type> <name>{"<text>"};` and a comment saying when.
// scripts/gen-code-types.js writes the `ErrorCode` and `SkipCode` unions of index.d.ts from the
// types (an EitherCode in both) and refuses any other line here; a test checks the two agree.
#pragma once

#include "morvid/rules/code.hpp"

namespace morvid {

struct code {
  // ---- Bridge: rulesCall, rulesContentSha256 and the asynchronous exports
  static constexpr ErrorCode bad_name{"bad-name"};  // rule name missing, not a String, or over 64 units
  static constexpr ErrorCode bad_args{"bad-args"};  // an argument list or want of the wrong shape
  static constexpr ErrorCode no_object_keys{"no-object-keys"};  // the global Object.keys is not a function
  static constexpr SkipCode getter_threw{"getter-threw"};  // reading an argument element or property threw
  static constexpr ErrorCode panic{"panic"};  // the rule faulted; the host is never brought down
  static constexpr SkipCode key_surrogate{"key-surrogate"};  // a result key holds an unpaired surrogate
  static constexpr ErrorCode bad_buffer{"bad-buffer"};  // not a Uint8Array or Uint8ClampedArray
  static constexpr SkipCode large{"large"};  // rulesContentSha256 of more than 1 MiB
  static constexpr EitherCode too_large{"too-large"};  // a value or input beyond the bridge's limits: an error for a comparison's arguments, a skip for converted values and the fold's texts

  // ---- Value conversion from the host
  static constexpr SkipCode too_deep{"too-deep"};  // a value nested deeper than the conversion allows
  static constexpr SkipCode keys_threw{"keys-threw"};  // Object.keys threw on an argument object
  static constexpr SkipCode keys_shape{"keys-shape"};  // Object.keys gave something other than String keys
  static constexpr SkipCode exotic_object{"exotic-object"};  // an object the engine does not model
  static constexpr SkipCode sparse_array{"sparse-array"};  // an Array with holes
  static constexpr SkipCode function{"function"};  // a function value
  static constexpr SkipCode unsupported_type{"unsupported-type"};  // a Symbol, BigInt or other type
  static constexpr SkipCode string_too_long{"string-too-long"};  // a String past the unit limit

  // ---- Dispatch and argument readers
  static constexpr ErrorCode unknown_rule{"unknown-rule"};  // no rule of that exact name
  static constexpr ErrorCode bad_json{"bad-json"};  // a JSON-text argument is not valid JSON
  static constexpr SkipCode json_too_large{"json-too-large"};  // a JSON text of more than 200,000 values
  static constexpr SkipCode json_too_deep{"json-too-deep"};  // a JSON text nested past the reader's depth
  static constexpr ErrorCode bad_trace{"bad-trace"};  // a step-machine trace that is not an Array
  static constexpr ErrorCode bad_input{"bad-input"};  // a step machine's input fails its reader
  static constexpr SkipCode not_a_string{"not-a-string"};  // a String argument of another type
  static constexpr SkipCode coerced{"coerced"};  // the host would coerce this value
  static constexpr SkipCode js_throws{"js-throws"};  // the host's own code would throw here

  // ---- Documents and names
  static constexpr ErrorCode bad_ctx{"bad-ctx"};  // a path context without String "platform" and "cwd"
  static constexpr SkipCode win32_drive_cwd{"win32-drive-cwd"};  // a Windows cwd the engine does not resolve

  // ---- Value model: records and hashing
  static constexpr ErrorCode bad_key_length{"bad-key-length"};  // a key length other than 16, 32 or 40
  static constexpr ErrorCode bad_parts{"bad-parts"};  // key parts that are not an Array
  static constexpr SkipCode record_name_type{"record-name-type"};  // a record name the host would coerce

  // ---- Saving and versions
  static constexpr ErrorCode bad_steps{"bad-steps"};  // a step list that is not an Array
  static constexpr ErrorCode bad_step{"bad-step"};  // a step list element that is not a step
  static constexpr SkipCode version_object{"version-object"};  // a "version" that is an Array or Object
  static constexpr SkipCode date_value{"date-value"};  // a date that is not a String
  static constexpr SkipCode date_format{"date-format"};  // a date in neither accepted form
  static constexpr SkipCode date_edge{"date-edge"};  // a date the host's calendar would read otherwise
  static constexpr SkipCode date_offset{"date-offset"};  // a time-zone offset that is not a finite Number
  static constexpr SkipCode date_range{"date-range"};  // a day outside the supported range

  // ---- Review
  static constexpr ErrorCode bad_policy{"bad-policy"};  // a library policy other than "current" or two-lane

  // ---- Lineage: step merging
  static constexpr ErrorCode bad_ids{"bad-ids"};  // mergeSteps or spliceGroups ids that are not an Array

  // ---- Packages: ZIP structure (first match wins, in reading order)
  static constexpr ErrorCode zip_not_zip{"zip-not-zip"};  // no end record, data not starting with a local header
  static constexpr ErrorCode zip_no_end{"zip-no-end"};  // no end record, data starting with a local header
  static constexpr ErrorCode zip_end_of_data{"zip-end-of-data"};  // a read beyond the data
  static constexpr ErrorCode zip_signature{"zip-signature"};  // a record lacks its signature
  static constexpr ErrorCode zip_encrypted{"zip-encrypted"};  // a central record has the encryption flag
  static constexpr ErrorCode zip_multi_volume{"zip-multi-volume"};  // more than one disk
  static constexpr ErrorCode zip_zip64_locator{"zip-zip64-locator"};  // zip64 markers without a locator
  static constexpr ErrorCode zip_zip64_end{"zip-zip64-end"};  // no zip64 end record
  static constexpr ErrorCode zip_missing_bytes{"zip-missing-bytes"};  // the end record lies too early
  static constexpr ErrorCode zip_records{"zip-records"};  // entries promised, no central record found
  static constexpr ErrorCode zip_size_unknown{"zip-size-unknown"};  // a size still 0xFFFFFFFF after zip64
  static constexpr ErrorCode zip_compression{"zip-compression"};  // neither stored nor deflate
  static constexpr ErrorCode zip_null_entry{"zip-null-entry"};  // a file that Unix permissions made a directory
  static constexpr ErrorCode zip_hang{"zip-hang"};  // zip64 extensible data whose fields loop
  static constexpr ErrorCode zip_size_mismatch{"zip-size-mismatch"};  // inflated size differs from the declared one

  // ---- Packages: limits
  static constexpr ErrorCode bounds_entries{"bounds-entries"};  // more entries than the limits allow
  static constexpr ErrorCode bounds_entry{"bounds-entry"};  // an entry declares more than its limit
  static constexpr ErrorCode bounds_total{"bounds-total"};  // declared sizes add up past the total limit
  static constexpr ErrorCode too_large_entry{"too-large-entry"};  // an entry inflates past its limit
  static constexpr ErrorCode too_large_total{"too-large-total"};  // inflating exhausts the total budget

  // ---- Packages: seal and open plans, manifests and work directories
  static constexpr ErrorCode too_large_package{"too-large-package"};  // a package of more bytes than the limits allow
  static constexpr ErrorCode too_large_manifest{"too-large-manifest"};  // a manifest entry declaring more than its limit
  static constexpr ErrorCode missing_manifest{"missing-manifest"};  // a package without a "manifest.json" file
  static constexpr ErrorCode frame_missing{"missing"};  // the seal comparison's replayed trace has no answer for a frame look-up
  static constexpr ErrorCode type_error{"type-error"};  // a document the host's sealing or opening would throw on
  static constexpr SkipCode working_dir_shape{"working-dir-shape"};  // a work directory that is not an absolute folder path
  static constexpr SkipCode case_fold_length{"case-fold-length"};  // a Windows path segment whose lower case changes length

  // ---- Packages: step images
  static constexpr SkipCode object_key{"object-key"};  // a frame look-up key that is an Array or Object
  static constexpr SkipCode prototype_key{"prototype-key"};  // a frame look-up key every plain object inherits

  // ---- Document import: XML reader (the first error ends the parse). The reader refuses with
  // these as errors; the import comparison returns them as skips, since the host's own parser
  // reports XML faults its own way.
  static constexpr EitherCode xml_decl{"xml-decl"};  // a malformed XML declaration
  static constexpr EitherCode xml_root{"xml-root"};  // something other than comments or instructions before the root element, or no root
  static constexpr EitherCode xml_trailing{"xml-trailing"};  // something other than comments or instructions after the root element
  static constexpr EitherCode xml_name{"xml-name"};  // a name missing where required, or followed by a non-ASCII character
  static constexpr EitherCode xml_syntax{"xml-syntax"};  // "]]>" in text, an unclosed or mismatched element, an attribute not after whitespace
  static constexpr EitherCode xml_attr{"xml-attr"};  // an attribute without "=" or quote, with "<", or cut off
  static constexpr EitherCode xml_attr_duplicate{"xml-attr-duplicate"};  // two attributes with one name
  static constexpr EitherCode xml_namespace{"xml-namespace"};  // an unbound prefix or a forbidden namespace declaration
  static constexpr EitherCode xml_depth{"xml-depth"};  // an element nested deeper than 256 levels
  static constexpr EitherCode xml_char{"xml-char"};  // an invalid character, or a reference to one
  static constexpr EitherCode xml_entity{"xml-entity"};  // an unknown or malformed reference
  static constexpr EitherCode xml_comment{"xml-comment"};  // a comment without "-->" or with "--" inside
  static constexpr EitherCode xml_cdata{"xml-cdata"};  // a CDATA section without "]]>"
  static constexpr EitherCode xml_markup{"xml-markup"};  // "<!" in content that is no comment or CDATA section
  static constexpr EitherCode xml_pi{"xml-pi"};  // a processing instruction with a bad target or without "?>"

  // ---- Document import: DOCX extraction
  static constexpr ErrorCode damaged{"damaged"};  // an archive the host's ZIP library cannot finish reading
  static constexpr ErrorCode docx_no_document{"docx-no-document"};  // no "word/document.xml" part
  static constexpr ErrorCode docx_no_body{"docx-no-body"};  // a document part without a body element
  static constexpr ErrorCode docx_ext_prototype_key{"docx-ext-prototype-key"};  // a picture extension "__proto__" or "constructor"

  // ---- Document import: PDF trace replay (the first broken rule ends the replay)
  static constexpr ErrorCode pdf_trace{"pdf-trace"};  // a trace, page, text list, name or encoding record of the wrong shape
  static constexpr ErrorCode pdf_page_not_read{"pdf-page-not-read"};  // a page within the caps whose images were not listed
  static constexpr ErrorCode pdf_page_read_past_caps{"pdf-page-read-past-caps"};  // a page at the caps whose images were listed
  static constexpr ErrorCode pdf_image_not_read{"pdf-image-not-read"};  // an image within the caps that was not read
  static constexpr ErrorCode pdf_image_read_past_caps{"pdf-image-read-past-caps"};  // an image at the caps that was read
  static constexpr ErrorCode pdf_shared_image_read_again{"pdf-shared-image-read-again"};  // a shared image seen before not taken from the cache
  static constexpr ErrorCode pdf_image_reused_unread{"pdf-image-reused-unread"};  // a shared image first seen but claimed from the cache
  static constexpr ErrorCode pdf_encode_refused{"pdf-encode-refused"};  // an image the rules encode that was not encoded
  static constexpr ErrorCode pdf_encode_attempted{"pdf-encode-attempted"};  // an image encoded that the rules do not encode
  static constexpr ErrorCode pdf_scale{"pdf-scale"};  // an image encoded at another size than the plan

  // ---- Document import: comparison
  static constexpr ErrorCode over_caps{"over-caps"};  // the engine's import result holds more or larger images than the comparison's caps
  static constexpr SkipCode pdf_trace_json{"pdf-trace-json"};  // a PDF trace text that is not one JSON value
};

}  // namespace morvid
