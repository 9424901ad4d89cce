/*
 * Defines each vocabulary of the session trace as a fixed array of string_views and hands each out
 * through an accessor that returns an AllowList built from it. Each accessor keeps its list in a
 * function-local static, so the list is built on the first call, built only once even when threads
 * race to it, and shared by every later call. Two lists join two arrays: the numeric keys add this
 * file's keys to the client timing keys, and the error codes add further codes to the error
 * categories. The two mapping functions copy a listed name into an owned string and put a fixed
 * placeholder in place of any other name.
 */
#include "orvane/diagnostics/trace/OperationalTelemetryAllowLists.h"

#include "orvane/records/ClientInjectionTelemetryFields.h"

#include <array>

namespace orvane {
namespace {

// Every name an event may be stored under. It includes "operational_event", the placeholder for
// unlisted names, and both names of kMemoryTraceEventNames and "hotkey_monitor_refresh_requested",
// so those events keep their own names. The declared size must follow the entries: more entries
// than the size fail to compile, and fewer leave empty string_views at the end of the array.
constexpr std::array<std::string_view, 155> kTraceEventNames = {
    "audio_configuration_changed",
    "audio_dispatch_started",
    "audio_engine_started",
    "audio_route_resolved",
    "audio_start_optimistic_failed",
    "audio_start_requested",
    "audio_stop_anomaly",
    "audio_stop_stall",
    "begin_session_aborted_hotkey_released",
    "begin_session_blocked",
    "begin_session_dispatch",
    "begin_session_ignored",
    "begin_session_rejected_missing_tap_owner",
    "begin_session_stale_after_microphone_await",
    "begin_session_started",
    "blind_unknown_host_followup",
    "cancel_finalizing_to_undo_banner",
    "cancel_finalizing_to_undo_dropped",
    "cancel_finalizing_to_undo_superseded",
    "cancel_in_flight",
    "cancel_in_flight_history_saved",
    "cancel_in_flight_ignored",
    "cancel_in_flight_post_dispatch_noop",
    "cancel_in_flight_undo_finalizing",
    "cancel_in_flight_undo_injecting",
    "cancel_recording_to_undo",
    "cancel_recording_to_undo_banner",
    "cancel_recording_to_undo_dropped",
    "cancel_recording_to_undo_superseded",
    "cancel_session_ignored",
    "capture_disk_admission_blocked",
    "capture_disk_warning",
    "capture_skipped_silent",
    "capture_start_failed",
    "capture_started",
    "capture_stop_failed",
    "capture_stop_idempotent_skip",
    "capture_stopped",
    "capture_truncated",
    "client_pipeline_breakdown",
    "cloud_transcription_completed",
    "coordinator_initialized",
    "electron_landing_followup",
    "electron_landing_operator_label",
    "final_focus_anchor_accepted",
    "final_focus_anchor_manual",
    "finalization_deadline_scheduled",
    "finalization_failed",
    "finalization_requested",
    "finalization_started",
    "finalization_succeeded",
    "finalization_timed_out",
    "finish_session_ignored",
    "first_audio_buffer",
    "first_non_silent_frame",
    "history_clear_capture_blocked",
    "hotkey_blocked_onboarding",
    "hotkey_callback_arrived",
    "hotkey_cancel_requested",
    "hotkey_debug",
    "hotkey_monitor_failed",
    "hotkey_monitor_refresh_requested",
    "hotkey_monitor_start_blocked",
    "hotkey_monitor_start_requested",
    "hotkey_monitor_started",
    "hotkey_press_deduplicated",
    "hotkey_press_ineligible",
    "hotkey_pressed",
    "hotkey_reconfiguration_deferred",
    "hotkey_release_ignored",
    "hotkey_released",
    "hotkey_routed_scoped",
    "http_attempt_cancelled",
    "http_attempt_failed",
    "http_attempt_responded",
    "hud_shown",
    "injection_blocked_secure_field",
    "injection_completed",
    "injection_dispatched_unverified",
    "injection_failed",
    "injection_manual_paste",
    "injection_not_verified",
    "injection_skipped",
    "injection_started",
    "injection_timing",
    "late_response_ignored",
    "main_unblocked_after_press",
    "manualPaste_dismissed_before_press_capture",
    "manual_paste_copy_to_clipboard",
    "manual_paste_replay_blocked_secure",
    "manual_paste_replay_completed",
    "manual_paste_replay_failed",
    "manual_paste_replay_started",
    "memory_admission_blocked",
    "memory_hard_limit_finalize",
    "memory_safety_event",
    "microphone_permission_checked",
    "operational_event",
    "optimistic_capture_stopped_on_early_release",
    "pipeline_capture_done",
    "planner_metadata",
    "press_continuation_skipped",
    "queued_session_dropped",
    "queued_session_start",
    "queued_session_started",
    "queued_tap_toggle_start_rejected_existing_bring_up",
    "recording_activation_mode_change_refused",
    "recording_activation_mode_changed",
    "recording_autostop_stale_skip",
    "recording_autostopped_at_limit",
    "recording_wall_clock_deadline_armed",
    "recording_wall_clock_deadline_reached",
    "recording_wall_clock_deadline_stale_skip",
    "release_anchor_evaluated",
    "release_ignored_locked",
    "release_ignored_tap_toggle",
    "return_to_idle_scheduled",
    "secure_field_pre_record_blocked",
    "session_cancelled",
    "short_hold_cancelled",
    "short_hold_cancelled_after_start",
    "silence_suppressed_recoverable",
    "silence_suppressed_silent_noop",
    "state_transition",
    "support_auth",
    "support_diagnostic_dropped",
    "support_feature",
    "support_hotkey",
    "tap_toggle_bring_up_completion_stale",
    "tap_toggle_deferred_lock_off_finalize",
    "tap_toggle_lock_off_finalize",
    "tap_toggle_lock_on",
    "tap_toggle_quick_cancel",
    "tap_toggle_start_rejected_existing_bring_up",
    "tap_toggle_stop_requested_during_bring_up",
    "undo_cancel_banner_dismissed_escape",
    "undo_cancel_banner_shown",
    "undo_cancel_dropped_queued_press",
    "undo_cancel_history_saved",
    "undo_cancel_replay_blocked_secure",
    "undo_cancel_replay_completed",
    "undo_cancel_replay_failed",
    "undo_cancel_replay_started",
    "undo_cancel_replay_superseded",
    "undo_cancel_restore_inject_started",
    "undo_cancel_restore_planner",
    "undo_cancel_silence_suppressed_recoverable",
    "undo_cancel_silence_suppressed_silent_noop",
    "undo_cancel_transcribe_blocked_secure",
    "undo_cancel_transcribe_empty",
    "undo_cancel_transcribe_error",
    "undo_cancel_transcribe_failed_inject",
    "undo_cancel_transcribe_pasted",
    "undo_cancel_transcribe_started",
    "undo_cancel_transcribe_superseded",
};

// The ten session-state names; allowListedTraceStateName stores any other state name as
// kRedactedUnknown.
constexpr std::array<std::string_view, 10> kTraceStateNames = {
    "uninitialized",   "warming_up", "idle", "recording", "finalizing",
    "cleanup_pending", "injecting",  "done", "error",     "degraded",
};

// Keys that allowedTraceNumericKeys adds to the client timing keys. Not all are millisecond
// durations: the list also holds counts ("retry_count", "client_attempt_count"), byte sizes,
// "http_status" and "timeout_s". The two probe delay keys are here as well as in
// kAllowedProbeDelayKeys; this list admits their numbers and that one their two words.
constexpr std::array<std::string_view, 89> kFurtherNumericKeys = {
    "anchor_age_ms",
    "armed_cap_ms",
    "await_ms",
    "capture_cap_ms",
    "capture_duration_ms",
    "capture_elapsed_ms",
    "capture_ms",
    "clipboard_written_ms",
    "cmd_v_dispatched_ms",
    "delay_ms",
    "delta_from_press_ms",
    "dispatch_latency_ms",
    "dur_ms",
    "duration_ms",
    "dwell_ms",
    "elapsed_ms",
    "elp_repaste_delay_ms",
    "engine_start_duration_ms",
    "held_ms",
    "hold_ms",
    "interval_ms",
    "last_buffer_age_ms",
    "lock_hold_ms",
    "p2p_ms",
    "path_setup_ms",
    "physical_held_ms",
    "plan_ready_ms",
    "press_to_press_ms",
    "configure_total_ms",
    "retry_count",
    "scheduler_probe_target_ms",
    "main_probe_delay_ms",
    "worker_probe_delay_ms",
    "input_node_ms",
    "input_format_ms",
    "tap_setup_ms",
    "prepare_ms",
    "engine_start_call_ms",
    "rebuild_ms",
    "config_change_age_ms",
    "queued_wait_ms",
    "pinned_component_lookup_ms",
    "pinned_instance_create_ms",
    "pinned_enable_input_io_ms",
    "pinned_disable_output_io_ms",
    "pinned_device_bind_ms",
    "pinned_device_format_ms",
    "pinned_client_format_build_ms",
    "pinned_client_format_set_ms",
    "pinned_buffer_alloc_ms",
    "pinned_callback_install_ms",
    "pinned_initialize_ms",
    "pinned_prepare_total_ms",
    "pinned_start_ms",
    "stop_elapsed_ms",
    "stop_engine_remove_tap_ms",
    "stop_engine_reset_ms",
    "stop_engine_stop_ms",
    "stop_epoch_invalidate_ms",
    "stop_pinned_dispose_ms",
    "stop_pinned_output_unit_ms",
    "stop_pinned_total_ms",
    "stop_pinned_uninitialize_ms",
    "stop_queue_wait_ms",
    "stop_rebuild_ms",
    "stop_snapshot_ms",
    "stop_stage_elapsed_ms",
    "stop_teardown_ms",
    "stop_total_ms",
    "release_to_capture_done_ms",
    "release_to_stop_requested_ms",
    "release_to_result_ready_ms",
    "client_attempt_count",
    "request_body_bytes_expected",
    "request_body_bytes_sent",
    "http_status",
    "release_to_finalize_start_ms",
    "release_to_http_dispatch_ms",
    "release_to_injection_done_ms",
    "release_to_transcription_start_ms",
    "remaining_ms",
    "remaining_window_ms",
    "repaste_delay_ms",
    "tail_ms",
    "threshold_ms",
    "timeout_s",
    "trailing_space_dispatched_ms",
    "transcription_ms",
    "window_ms",
};

// Injection methods in their case-name spelling; "clipboardReady" is also listed as an outcome,
// and "none" is one of the accepted methods.
constexpr std::array<std::string_view, 9> kAllowedInjectionMethodNames = {
    "accessibilityValue",
    "clipboardPaste",
    "simulatedKeystrokes",
    "clipboardReady",
    "blindBrowserPaste",
    "blindElectronChatPaste",
    "terminalElectronChatBlindPaste",
    "blindUnknownHostPaste",
    "none",
};

// Outcomes use the same case-name spelling as the methods, unlike the snake_case words of most
// other lists here.
constexpr std::array<std::string_view, 8> kAllowedInjectionOutcomeNames = {
    "injected", "clipboardReady", "dispatchedUnverified", "notVerified", "blockedSecureField", "skippedEmptyTranscript",
    "failed",   "cancelled",
};

// Error categories; allowedErrorCodes is built from this same array first, so every category is
// also an accepted error code.
constexpr std::array<std::string_view, 8> kAllowedErrorCategories = {
    "network", "authentication", "provider", "invalid_response", "storage", "internal", "timeout", "rate_limit",
};

// Codes accepted for "error_code" beside the categories, in two spellings: snake_case words and
// capitalised names such as "TimeoutError".
constexpr std::array<std::string_view, 11> kFurtherErrorCodes = {
    "bad_request_id",    "unexpected",    "RuntimeError",           "TimeoutError",
    "ValueError",        "OSError",       "microphone_unavailable", "invalid_audio_format",
    "already_recording", "not_recording", "engine_start_failed",
};

// These words are keys, not values. Adding a key here is what lets a new boolean detail through
// the details parser.
constexpr std::array<std::string_view, 6> kAllowedBooleanDetailKeys = {
    "low_power_mode", "config_change_seen",         "stop_anomaly",
    "stop_stall",     "engine_running_before_stop", "recovery_available",
};

// Both keys are also in kFurtherNumericKeys; listing them here only widens what their value may
// be, it does not make them numeric keys.
constexpr std::array<std::string_view, 2> kAllowedProbeDelayKeys = {
    "main_probe_delay_ms",
    "worker_probe_delay_ms",
};

constexpr std::array<std::string_view, 2> kAllowedCapturePaths = {
    "av_audio_engine",
    "pinned_auhal",
};

constexpr std::array<std::string_view, 2> kAllowedStartupModes = {
    "async",
    "sync",
};

// Stop stages by their own names; several share their words with a stop_* timing key of
// kFurtherNumericKeys, e.g. "engine_reset" and "stop_engine_reset_ms".
constexpr std::array<std::string_view, 10> kAllowedStopStages = {
    "waiting_for_queue",   "invalidate_tap", "pinned_output_unit_stop",
    "pinned_uninitialize", "pinned_dispose", "engine_remove_tap",
    "engine_stop",         "engine_reset",   "snapshot",
    "rebuild_after_stop",
};

// Four levels plus "unknown" as a fifth accepted word.
constexpr std::array<std::string_view, 5> kAllowedThermalStates = {
    "nominal", "fair", "serious", "critical", "unknown",
};

// The occasions on which the hotkey monitor is refreshed: the launch's three, the session's own and the permission
// polling's. Fixed words of the program, never the user's.
constexpr std::array<std::string_view, 13> kAllowedHotkeyRefreshSources = {
    "app_runtime_init",
    "app_runtime_init_async",
    "status_item_controller_init",
    "coordinator_init_async",
    "did_finish_launching",
    "app_did_become_active",
    "permission_polling_begin",
    "permission_polling_tick",
    "initial_onboarding_not_required",
    "onboarding_completed",
    "status_window_gate_satisfied",
    "external_account_sign_in",
    "manual",
};

// The two selection modes; any other value of "selection_mode" is not in the list.
constexpr std::array<std::string_view, 2> kAllowedSelectionModes = {
    "automatic",
    "selected",
};

// One list guards two details, "requested_device" and "default_input", so a word added here is
// accepted for both.
constexpr std::array<std::string_view, 3> kAllowedDeviceAvailabilities = {
    "available",
    "missing",
    "not_applicable",
};

// Transport classes, ending in the catch-alls "other" and "unknown".
constexpr std::array<std::string_view, 6> kAllowedTransportClasses = {
    "built_in", "bluetooth", "continuity", "virtual", "other", "unknown",
};

// Three signal classes; a "signal_class" value outside them is not in the list.
constexpr std::array<std::string_view, 3> kAllowedSignalClasses = {
    "digital_zero",
    "silence_or_noise",
    "speech_detected",
};

// Three stop reasons; a route change is one of them beside "release" and "lock_off".
constexpr std::array<std::string_view, 3> kAllowedStopReasons = {
    "release",
    "lock_off",
    "audio_route_change",
};

// The four permission statuses accepted as the "status" value.
constexpr std::array<std::string_view, 4> kAllowedPermissionStatuses = {
    "authorized",
    "not_determined",
    "denied",
    "restricted",
};

// The eighteen memory actions; nothing else in this file refers to the array, so adding an action
// here is enough to get it accepted.
constexpr std::array<std::string_view, 18> kAllowedMemoryActions = {
    "measured_hard",
    "measured_recovery",
    "sampler_degraded",
    "periodic_sample",
    "sampler_recovered",
    "main_actor_delayed",
    "external_measured_hard",
    "external_unavailable",
    "controlled_exit",
    "helper_heartbeat_stale",
    "helper_heartbeat_recovered",
    "helper_sampler_degraded",
    "helper_sampler_recovered",
    "helper_measured_recovery",
    "external_lost_local_recovery",
    "helper_bound",
    "helper_first_heartbeat",
    "helper_recovery_receipt",
};

// Admission reasons, with "both" and "unknown" beside the two single sources.
constexpr std::array<std::string_view, 4> kAllowedAdmissionReasons = {
    "local_hard",
    "external_hard",
    "both",
    "unknown",
};

// Events whose details also admit the memory keys. Each must also stay in kTraceEventNames, or
// allowListedTraceEventName would store the event as "operational_event" instead.
constexpr std::array<std::string_view, 2> kMemoryTraceEventNames = {
    "memory_safety_event",
    "memory_admission_blocked",
};

// Memory figures in bytes; like the counters below, their values must be unsigned integers rather
// than the finite numbers of the numeric keys.
constexpr std::array<std::string_view, 3> kAllowedMemoryByteKeys = {
    "capture_ring_capacity_bytes",
    "finalizing_samples_bytes",
    "undo_samples_bytes",
};

// Counters of calls, sizes in mebibytes ("_mib"), microsecond totals ("_us") and byte figures;
// since the value must be an unsigned integer, a fraction or a sign is refused.
constexpr std::array<std::string_view, 36> kAllowedMemoryCounterKeys = {
    "auth_publications",     "auth_token_reads",       "auth_session_resolutions",
    "keychain_reads",        "auth_sync_requests",     "auth_sync_started",
    "auth_sync_completed",   "auth_sync_coalesced",    "auth_sync_deferred",
    "ready_replay_runs",     "status_refresh_calls",   "status_renders",
    "internal_mib",          "compressed_mib",         "graphics_mib",
    "malloc_in_use_mib",     "keychain_store_calls",   "keychain_remove_calls",
    "keychain_store_errors", "keychain_remove_errors", "keychain_read_data",
    "keychain_read_nil",     "keychain_read_errors",   "keychain_current_reads",
    "keychain_legacy_reads", "keychain_other_reads",   "keychain_ops_completed",
    "keychain_ops_total_us", "keychain_ops_max_us",    "malloc_allocated_bytes",
    "malloc_blocks",         "malloc_peak_bytes",      "vm_regions",
    "vm_reusable_bytes",     "vm_purgeable_bytes",     "vm_sample_valid",
};

} // namespace

// Builds an owned copy of whichever view the test picks: "hotkey_pressed" comes back as itself and
// "custom_step" as "operational_event", which is listed too, so a second pass leaves it as it is.
std::string allowListedTraceEventName(std::string_view eventName) {
    return std::string(allowedTraceEventNames().contains(eventName) ? eventName : kOperationalEventName);
}

// Same pattern for states: "recording" stays as it is, while "paused" becomes kRedactedUnknown.
std::string allowListedTraceStateName(std::string_view stateName) {
    return std::string(allowedTraceStateNames().contains(stateName) ? stateName : kRedactedUnknown);
}

// Function-local static: built from its array on the first call, built once even when first calls
// run at the same time, and alive until the program exits, so callers may keep the returned
// reference.
const AllowList& allowedTraceEventNames() {
    static const AllowList list{kTraceEventNames};
    return list;
}

const AllowList& allowedTraceStateNames() {
    static const AllowList list{kTraceStateNames};
    return list;
}

const AllowList& allowedTraceNumericKeys() {
    // Joined from two sources, so a key is listed when either the client timing keys or
    // kFurtherNumericKeys name it.
    static const AllowList list{clientTimingTelemetryKeys(), kFurtherNumericKeys};
    return list;
}

const AllowList& allowedInjectionMethodNames() {
    static const AllowList list{kAllowedInjectionMethodNames};
    return list;
}

const AllowList& allowedInjectionOutcomeNames() {
    static const AllowList list{kAllowedInjectionOutcomeNames};
    return list;
}

const AllowList& allowedErrorCategories() {
    static const AllowList list{kAllowedErrorCategories};
    return list;
}

const AllowList& allowedErrorCodes() {
    // Categories first, then the further codes, so "timeout" and "TimeoutError" are both accepted.
    static const AllowList list{kAllowedErrorCategories, kFurtherErrorCodes};
    return list;
}

const AllowList& allowedCapturePaths() {
    static const AllowList list{kAllowedCapturePaths};
    return list;
}

const AllowList& allowedStartupModes() {
    static const AllowList list{kAllowedStartupModes};
    return list;
}

const AllowList& allowedStopStages() {
    static const AllowList list{kAllowedStopStages};
    return list;
}

const AllowList& allowedThermalStates() {
    static const AllowList list{kAllowedThermalStates};
    return list;
}

const AllowList& allowedHotkeyRefreshSources() {
    static const AllowList list{kAllowedHotkeyRefreshSources};
    return list;
}

const AllowList& allowedSelectionModes() {
    static const AllowList list{kAllowedSelectionModes};
    return list;
}

const AllowList& allowedDeviceAvailabilities() {
    static const AllowList list{kAllowedDeviceAvailabilities};
    return list;
}

const AllowList& allowedTransportClasses() {
    static const AllowList list{kAllowedTransportClasses};
    return list;
}

const AllowList& allowedSignalClasses() {
    static const AllowList list{kAllowedSignalClasses};
    return list;
}

const AllowList& allowedStopReasons() {
    static const AllowList list{kAllowedStopReasons};
    return list;
}

const AllowList& allowedPermissionStatuses() {
    static const AllowList list{kAllowedPermissionStatuses};
    return list;
}

const AllowList& allowedMemoryActions() {
    static const AllowList list{kAllowedMemoryActions};
    return list;
}

const AllowList& allowedAdmissionReasons() {
    static const AllowList list{kAllowedAdmissionReasons};
    return list;
}

// A key list: it tells which detail keys carry a true-or-false value, not which values are
// allowed.
const AllowList& allowedBooleanDetailKeys() {
    static const AllowList list{kAllowedBooleanDetailKeys};
    return list;
}

// A key list as well; its keys stay in the numeric keys, so a number is accepted for them either
// way.
const AllowList& allowedProbeDelayKeys() {
    static const AllowList list{kAllowedProbeDelayKeys};
    return list;
}

// Looked up by event name, unlike the key and value lists around it.
const AllowList& memoryTraceEventNames() {
    static const AllowList list{kMemoryTraceEventNames};
    return list;
}

const AllowList& allowedMemoryByteKeys() {
    static const AllowList list{kAllowedMemoryByteKeys};
    return list;
}

// The counters are a separate list from the byte keys, and together they make up the memory keys.
const AllowList& allowedMemoryCounterKeys() {
    static const AllowList list{kAllowedMemoryCounterKeys};
    return list;
}

} // namespace orvane
