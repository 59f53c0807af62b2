/*
 * Declares the data and function tables that pass between a CLAP plug-in and its host, with no
 * executable logic of its own. Control starts at clap_plugin_entry, whose get_factory leads to a
 * clap_plugin_factory; create_plugin there takes the host's clap_host and returns a clap_plugin.
 * From then on either side asks the other for further tables by string id through get_extension.
 * For each block a clap_process carries the audio buffers, the transport and one event list in
 * each direction. Plug-ins are compiled separately, so the order, width and padding of the members
 * are a binary contract and can't be rearranged.
 */
#pragma once

// The CLAP 1.2 C ABI as this host uses it: the structures, constants and function tables that a
// CLAP plug-in and its host exchange. Written to be layout-compatible with the public ABI (the
// static_asserts below pin the sizes and the offsets of the fields the host reads), so that
// real plug-ins built against the standard load here. Plain C structures, global names.

#include <cstddef>
#include <cstdint>

// C linkage applies to the function pointer types below, to match what plug-ins export. The
// constants are static, so including the header in several source files creates no duplicate
// symbols.
extern "C"
{

typedef uint32_t clap_id;
// The largest 32-bit value means "no id", which leaves 0 usable as a real id. Code must compare
// with this constant and not test an id for zero.
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// These sizes are part of the layout because the arrays sit inside the info structures. In
// clap_param_info the name starts at 16, so min_value lands at 16 + 256 + 1024 = 1296, as pinned
// below. The terminating null counts, which leaves 255 bytes of text in a name.
static constexpr int CLAP_NAME_SIZE = 256;
static constexpr int CLAP_PATH_SIZE = 1024;

typedef struct clap_version
{
    // Three 32-bit fields make 12 bytes. Structures that put a pointer after the version therefore
    // get 4 bytes of padding, and that pointer starts at offset 16.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

static constexpr clap_version_t CLAP_HOST_VERSION { 1, 2, 7 };

struct clap_host;
struct clap_plugin;

typedef struct clap_plugin_entry
{
    clap_version_t clap_version;
    // This must succeed before get_factory is used, and deinit comes last, once the plug-ins
    // created through the factory are destroyed.
    bool (*init) (const char* plugin_path);
    void (*deinit) (void);
    const void* (*get_factory) (const char* factory_id);
} clap_plugin_entry_t;

typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of strings ended by a null pointer; there is no separate count.
    const char* const* features;
} clap_plugin_descriptor_t;

typedef struct clap_host
{
    clap_version_t clap_version;
    // Callbacks receive only the clap_host pointer, so this field is where a host keeps the way
    // back to its own object. The plug-in holds on to the pointer given at creation, so the
    // structure must stay at the same address until the plug-in is destroyed.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // The result is untyped: the caller casts it to the table that belongs to the id. A wrong
    // pairing still compiles and then calls through unrelated pointers. Null means the extension
    // is not offered.
    const void* (*get_extension) (const struct clap_host* host, const char* extension_id);
    void (*request_restart) (const struct clap_host* host);
    void (*request_process) (const struct clap_host* host);
    // Asks for a later call to the plug-in's on_main_thread, which lets code on another thread
    // hand work to the main thread.
    void (*request_callback) (const struct clap_host* host);
} clap_host_t;

// ---- events ----------------------------------------------------------------------------------

static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// The 16-bit base type matches the header's type field. Note-on is 0, as is the core space id, so
// a zeroed header already reads as a note-on and the type has to be set explicitly for other
// events.
enum : uint16_t
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Comes first in each event structure, so a pointer to the header is also a pointer to the whole
// event. Check space_id as well as type before casting, since type numbers have meaning only
// within their space.
typedef struct clap_event_header
{
    // Bytes of the whole event, not just the header: 56 for a parameter value event. Whoever
    // copies an event through a header pointer depends on it.
    uint32_t size;
    // Sample offset from the start of the current process call. When a block is split, it must be
    // made relative to the chunk: with chunks of 512, an event at sample 700 gets time 188 in the
    // second one.
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

typedef struct clap_event_note
{
    clap_event_header_t header;
    // Signed, like the port, channel and key, because -1 serves as a wildcard or "not specified".
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
} clap_event_note_t;

typedef struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in supplied in clap_param_info for this parameter, handed back so that
    // it can skip the lookup by id. It has no meaning to the host.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // In the parameter's own range between min_value and max_value, not normalised to 0..1.
    double value;
} clap_event_param_value_t;

typedef struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
// Fixed-point scale of 2^31 units per beat or second: 1.5 beats are stored as 3221225472. The
// factor is a double, so a product with it must be converted back to a 64-bit integer before it is
// stored.
static constexpr double CLAP_BEATTIME_FACTOR = 2147483648.0;
static constexpr double CLAP_SECTIME_FACTOR = 2147483648.0;

// The HAS bits tell the plug-in which transport fields hold real data; the others give the play
// state. A field filled in without its bit counts as absent.
enum : uint32_t
{
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

typedef struct clap_event_transport
{
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    // Position of the current bar's start on the same fixed-point beat scale, whereas bar_number
    // is a plain count.
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

typedef struct clap_event_midi
{
    clap_event_header_t header;
    uint16_t port_index;
    // Room for one short MIDI message. A two-byte message such as a program change leaves the last
    // byte unused, and sysex does not fit, which is why it has its own event type.
    uint8_t data[3];
} clap_event_midi_t;

typedef struct clap_input_events
{
    void* ctx;
    uint32_t (*size) (const struct clap_input_events* list);
    // The returned event belongs to the list, and index must be below size. Events are expected in
    // order of their time.
    const clap_event_header_t* (*get) (const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events
{
    void* ctx;
    // False means the event was not stored, for example because the list is full.
    bool (*try_push) (const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---- processing ------------------------------------------------------------------------------

typedef struct clap_audio_buffer
{
    // One pointer per channel. A buffer carries its samples through either this or data64, so the
    // side that reads it must know which is in use.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit N says that channel N holds one value for the whole block, so 2 marks only the second
    // channel. It is a hint: 0 claims nothing and suits any content.
    uint64_t constant_mask;
} clap_audio_buffer_t;

typedef int32_t clap_process_status;
// Error is 0 and the other results are positive, so a zero-initialised status reads as a failure.
enum : int32_t
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

typedef struct clap_process
{
    int64_t steady_time;
    // Must not exceed the max_frames_count given to activate, because plug-ins size their buffers
    // from it. Longer host blocks have to be split into several calls.
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    // Called once, before the other functions of the instance. If it returns false the instance is
    // unusable but still has to be released with destroy.
    bool (*init) (const struct clap_plugin* plugin);
    void (*destroy) (const struct clap_plugin* plugin);
    bool (*activate) (const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                      uint32_t max_frames_count);
    void (*deactivate) (const struct clap_plugin* plugin);
    // Belongs to the audio thread and needs an activated plug-in; deactivate in turn may come only
    // after stop_processing.
    bool (*start_processing) (const struct clap_plugin* plugin);
    void (*stop_processing) (const struct clap_plugin* plugin);
    void (*reset) (const struct clap_plugin* plugin);
    clap_process_status (*process) (const struct clap_plugin* plugin, const clap_process_t* process);
    const void* (*get_extension) (const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread) (const struct clap_plugin* plugin);
} clap_plugin_t;

static constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

typedef struct clap_plugin_factory
{
    uint32_t (*get_plugin_count) (const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const struct clap_plugin_factory* factory,
                                                              uint32_t index);
    const clap_plugin_t* (*create_plugin) (const struct clap_plugin_factory* factory, const clap_host_t* host,
                                           const char* plugin_id);
} clap_plugin_factory_t;

// ---- extensions ------------------------------------------------------------------------------

static constexpr const char* CLAP_EXT_LOG = "clap.log";
// Extension ids cross a binary boundary, so they must be compared by content. The plug-in has its
// own copy of each string, and the pointers will differ.
static constexpr const char* CLAP_EXT_PARAMS = "clap.params";
static constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
static constexpr const char* CLAP_EXT_NOTE_PORTS = "clap.note-ports";
static constexpr const char* CLAP_EXT_GUI = "clap.gui";
static constexpr const char* CLAP_EXT_STATE = "clap.state";
static constexpr const char* CLAP_EXT_LATENCY = "clap.latency";
static constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";
static constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";

typedef int32_t clap_log_severity;
typedef struct clap_host_log
{
    void (*log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

typedef struct clap_audio_port_info
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Id of the opposite-direction port that may share this port's buffers, or CLAP_INVALID_ID
    // when there is none.
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports
{
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

enum : uint32_t
{
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

typedef struct clap_note_port_info
{
    clap_id id;
    // A mask of the dialect bits, while preferred_dialect names a single one. A port with the
    // value 3 takes both CLAP and MIDI events, so test with a bitwise and, not with equality.
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports
{
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

typedef struct clap_host_note_ports
{
    uint32_t (*supported_dialects) (const clap_host_t* host);
    void (*rescan) (const clap_host_t* host, uint32_t flags);
} clap_host_note_ports_t;

enum : uint32_t
{
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
};

// These are separate bits that may arrive combined. CLAP_PARAM_RESCAN_ALL is a bit of its own with
// value 8, not the union of the other three (7), so testing for VALUES does not catch a full
// rescan.
enum : uint32_t
{
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

typedef struct clap_param_info
{
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    // Bounds in plain units. For -24 to 24, a normalised 0.75 becomes -24 + 0.75 * 48 = 12. The
    // way back divides by the width of the range, so equal bounds need their own case.
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    // Takes a position from 0 to count - 1, whereas the value and text functions take the
    // parameter's id. The two are unrelated: the parameter at index 0 may have id 1000.
    bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                           uint32_t out_buffer_capacity);
    bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                           double* out_value);
    // Exchanges parameter events without processing audio. It must not overlap with process on the
    // same plug-in.
    void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

typedef struct clap_host_params
{
    void (*rescan) (const clap_host_t* host, uint32_t flags);
    void (*clear) (const clap_host_t* host, clap_id param_id, uint32_t flags);
    void (*request_flush) (const clap_host_t* host);
} clap_host_params_t;

typedef struct clap_istream
{
    void* ctx;
    // Returns the bytes actually transferred, 0 at the end of the data and a negative number on
    // error. The count may be smaller than asked, so callers loop until done.
    int64_t (*read) (const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream
{
    void* ctx;
    int64_t (*write) (const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state
{
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state
{
    void (*mark_dirty) (const clap_host_t* host);
} clap_host_state_t;

typedef struct clap_plugin_latency
{
    uint32_t (*get) (const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency
{
    void (*changed) (const clap_host_t* host);
} clap_host_latency_t;

typedef struct clap_host_gui
{
    void (*resize_hints_changed) (const clap_host_t* host);
    bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show) (const clap_host_t* host);
    bool (*request_hide) (const clap_host_t* host);
    // When was_destroyed is true, the host still answers with the plug-in's gui destroy so that
    // both sides agree the window is gone.
    void (*closed) (const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

static constexpr const char* CLAP_WINDOW_API_X11 = "x11";
static constexpr const char* CLAP_WINDOW_API_COCOA = "cocoa";
static constexpr const char* CLAP_WINDOW_API_WIN32 = "win32";

typedef struct clap_window
{
    const char* api;
    // The api string decides which member is valid. An X11 window is an integer id while the
    // others are pointers. The pointers keep the union 8 bytes wide even where unsigned long has
    // only 4.
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // The ratio matters only when preserve_aspect_ratio is set: with 16 and 9, a width of 800 goes
    // with a height of 450.
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui
{
    bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    // Comes before the sizing, parenting and show calls; destroy ends the session, and a new one
    // starts with create again.
    bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*set_scale) (const clap_plugin_t* plugin, double scale);
    bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize) (const clap_plugin_t* plugin);
    bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool (*show) (const clap_plugin_t* plugin);
    bool (*hide) (const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_timer_support
{
    // The host picks the id and writes it through timer_id; the plug-in later gets the same id in
    // on_timer and passes it to unregister_timer.
    bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

typedef struct clap_plugin_timer_support
{
    void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef uint32_t clap_posix_fd_flags_t;
enum : uint32_t
{
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

typedef struct clap_host_posix_fd_support
{
    bool (*register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // The new flags replace the earlier set, so a descriptor that should stay readable while also
    // waiting to write needs both bits, 3.
    bool (*modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

typedef struct clap_plugin_posix_fd_support
{
    void (*on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

} // extern "C"

// Layout pins: the sizes of the events the host builds and the offsets of the fields it reads.
static_assert (sizeof (clap_event_header_t) == 16);
static_assert (sizeof (clap_event_transport_t) == 104);
// The members up to key end at byte 26; the double then needs alignment to 8, which puts velocity
// at 32 and the size at 40.
static_assert (sizeof (clap_event_note_t) == 40);
static_assert (sizeof (clap_event_midi_t) == 24);
static_assert (sizeof (clap_event_param_value_t) == 56);
static_assert (sizeof (clap_event_param_gesture_t) == 20);
static_assert (offsetof (clap_event_header_t, space_id) == 8 && offsetof (clap_event_header_t, type) == 10);
static_assert (offsetof (clap_event_param_value_t, param_id) == 16);
static_assert (offsetof (clap_event_param_value_t, cookie) == 24);
static_assert (offsetof (clap_event_param_value_t, value) == 48);
static_assert (offsetof (clap_event_param_gesture_t, param_id) == 16);
static_assert (offsetof (clap_event_note_t, key) == 24 && offsetof (clap_event_note_t, velocity) == 32);
// The two-byte port index puts the data at 18. It ends at 21, and the header's 4-byte alignment
// rounds the size up to 24.
static_assert (offsetof (clap_event_midi_t, data) == 18);
static_assert (offsetof (clap_event_transport_t, song_pos_beats) == 24);
static_assert (offsetof (clap_event_transport_t, tempo) == 40);
static_assert (offsetof (clap_event_transport_t, bar_start) == 88);
static_assert (offsetof (clap_event_transport_t, tsig_num) == 100);
static_assert (sizeof (clap_audio_buffer_t) == 32);
static_assert (sizeof (clap_process_t) == 64);
// Nine 8-byte pointers precede process. This and the other pointer-dependent pins hold only for
// 64-bit targets; a 32-bit build stops here at compile time. Swapping two earlier members would
// not change the number, so their order needs its own care.
static_assert (offsetof (clap_plugin_t, process) == 72);
static_assert (offsetof (clap_host_t, get_extension) == 56);
static_assert (offsetof (clap_plugin_descriptor_t, features) == 80);
static_assert (offsetof (clap_audio_port_info_t, channel_count) == 264);
static_assert (offsetof (clap_audio_port_info_t, in_place_pair) == 280);
static_assert (offsetof (clap_param_info_t, name) == 16);
static_assert (offsetof (clap_param_info_t, min_value) == 1296);
static_assert (sizeof (clap_param_info_t) == 1320);
static_assert (sizeof (clap_window_t) == 16 && offsetof (clap_window_t, x11) == 8);
// Ten entries precede set_parent and the table has fifteen, so adding or dropping an entry breaks
// one of these two numbers.
static_assert (offsetof (clap_plugin_gui_t, set_parent) == 80 && sizeof (clap_plugin_gui_t) == 120);
