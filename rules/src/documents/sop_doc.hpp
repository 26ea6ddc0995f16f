// The SOP document: the JSON object that holds one version of one procedure (and the
// "manifest.json" of a sealed package). No rule parses it whole; each reads the keys it needs,
// by the names listed here, and copies every other key through unchanged and in its order.
// Keys the host writes for itself (layout, viewer settings) are not listed; rules copy them.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "morvid/rules/val.hpp"
#include "value/val_ops.hpp"

namespace morvid::sop {

// ---- top-level keys -------------------------------------------------------------------------

// Identity and lineage.
inline constexpr std::string_view kId = "id";                              // identifier
inline constexpr std::string_view kLineageId = "lineage_id";               // identifier
inline constexpr std::string_view kParentVersionId = "parent_version_id";  // String or Null
// Version fields.
inline constexpr std::string_view kVersion = "version";                 // "major.minor"
inline constexpr std::string_view kVersionSeq = "version_seq";          // Number, from 1
inline constexpr std::string_view kVersionKind = "version_kind";        // see kKind... below
inline constexpr std::string_view kVersionPending = "version_pending";  // Bool
inline constexpr std::string_view kKeptCopy = "kept_copy";        // any; Null on a new version
inline constexpr std::string_view kVersionNote = "version_note";  // String
inline constexpr std::string_view kManifestRev = "manifest_rev";  // Number
inline constexpr std::string_view kParentManifestRev = "parent_manifest_rev";  // Number or Null
inline constexpr std::string_view kParentOpenedUpdatedAt = "parent_opened_updated_at";  // or Null
inline constexpr std::string_view kCreatedAt = "created_at";            // ISO time String
inline constexpr std::string_view kUpdatedAt = "updated_at";            // ISO time String
inline constexpr std::string_view kAuthor = "author";                   // any
inline constexpr std::string_view kChangelog = "changelog";             // Array of entries
inline constexpr std::string_view kVersionHistory = "version_history";  // Array of records
// Save guard: the chain is current when kEditSessionsAt equals kUpdatedAt.
inline constexpr std::string_view kEditSessions = "edit_sessions";       // Array of Strings
inline constexpr std::string_view kEditSessionsAt = "edit_sessions_at";  // String
// Drafts, holds and restores.
inline constexpr std::string_view kPendingPublish = "pending_publish";             // Bool
inline constexpr std::string_view kParentContentSha256 = "parent_content_sha256";  // String
inline constexpr std::string_view kParentUpdatedAt = "parent_updated_at";          // String or Null
inline constexpr std::string_view kEditOf = "edit_of";                             // String
inline constexpr std::string_view kRestoredFrom = "restored_from";                 // String
// Merges.
inline constexpr std::string_view kPriorLineageId = "prior_lineage_id";  // String
inline constexpr std::string_view kPreMergeParentVersionId = "pre_merge_parent_version_id";
inline constexpr std::string_view kMergeLayers = "merge_layers";  // Array, oldest first
// Content.
inline constexpr std::string_view kTitle = "title";                     // String
inline constexpr std::string_view kOverview = "overview";               // String
inline constexpr std::string_view kSteps = "steps";                     // Array of steps
inline constexpr std::string_view kOriginalFrames = "original_frames";  // Array of frames
inline constexpr std::string_view kFramesDir = "frames_dir";            // String
inline constexpr std::string_view kWarnings = "warnings";               // Array

// clang-format off
inline constexpr std::array<std::string_view, 33> kDocumentKeys = {
    kId, kLineageId, kParentVersionId, kVersion, kVersionSeq, kVersionKind, kVersionPending,
    kKeptCopy, kVersionNote, kManifestRev, kParentManifestRev, kParentOpenedUpdatedAt, kCreatedAt,
    kUpdatedAt, kAuthor, kChangelog, kVersionHistory, kEditSessions, kEditSessionsAt,
    kPendingPublish, kParentContentSha256, kParentUpdatedAt, kEditOf, kRestoredFrom,
    kPriorLineageId, kPreMergeParentVersionId, kMergeLayers, kTitle, kOverview, kSteps,
    kOriginalFrames, kFramesDir, kWarnings};
// clang-format on

// Values of kVersionKind that rules act on; any other value passes through.
inline constexpr std::string_view kKindIncremental = "incremental";
inline constexpr std::string_view kKindReplacement = "replacement";
inline constexpr std::string_view kKindRevert = "revert";
inline constexpr std::string_view kKindScratch = "scratch";

// ---- step keys (an element of kSteps) -------------------------------------------------------

namespace step {
inline constexpr std::string_view kId = "id";                       // String
inline constexpr std::string_view kStepNumber = "step_number";      // Number; Null on a header
inline constexpr std::string_view kInstruction = "instruction";     // String
inline constexpr std::string_view kNotes = "notes";                 // String
inline constexpr std::string_view kImageCaption = "image_caption";  // String
inline constexpr std::string_view kIsSectionHeader = "is_section_header";  // Bool
inline constexpr std::string_view kHasScreenshot = "has_screenshot";       // Bool
inline constexpr std::string_view kCropHint = "crop_hint";                 // Array, Object or Null
inline constexpr std::string_view kAnnotations = "annotations";            // Array
inline constexpr std::string_view kFramePath = "frame_path";          // the original screenshot
inline constexpr std::string_view kFrameIndex = "frame_index";        // Number (else step number)
inline constexpr std::string_view kAnnotatedPath = "annotated_path";  // annotations rendered
inline constexpr std::string_view kEditedPath = "edited_path";        // as edited by the user
// An inline image (base64 or a data URI), tried in this order.
inline constexpr std::array<std::string_view, 3> kInlineImageKeys = {"image_data", "screenshot_b64",
                                                                     "image_b64"};
}  // namespace step

// ---- frame record keys (an element of kOriginalFrames) --------------------------------------

namespace frame {
inline constexpr std::string_view kOriginalPath = "original_path";  // the frame file: its identity
inline constexpr std::string_view kDisplayPath = "display_path";    // the file shown
inline constexpr std::string_view kStepNumber = "step_number";      // the step that uses it
inline constexpr std::string_view kStepId = "step_id";
}  // namespace frame

// ---- merge layer keys (an element of kMergeLayers) ------------------------------------------

namespace merge_layer {
inline constexpr std::string_view kSeq = "seq";
inline constexpr std::string_view kConsumedLineageId = "consumed_lineage_id";
inline constexpr std::string_view kConsumedTitle = "consumed_title";
inline constexpr std::string_view kPreMergeChangelog = "pre_merge_changelog";
inline constexpr std::string_view kPre = "pre";  // optional Bool handed on by unmerge
}  // namespace merge_layer

// ---- reading and changing a document --------------------------------------------------------

// The document's steps; a missing or non-Array "steps" reads as no steps.
inline const Array& steps_of(const JsVal& doc) {
  return array_or_empty(get(doc, kSteps));
}

// The host's `doc[key] = value`: set_key under the name the document code uses.
inline void assign(JsVal& doc, std::string_view key, JsVal value) {
  set_key(doc, key, std::move(value));
}

}  // namespace morvid::sop
