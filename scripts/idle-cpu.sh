#!/usr/bin/env bash
# Measures how much of one core the program uses when left alone: it starts the program on a
# private Xvfb display with a fresh home folder, lets it settle, then reads the CPU time the
# process used over the measuring window from /proc.
#
#   scripts/idle-cpu.sh [--play] [--demo] [--audio] [--plain-screen] [--threads] [--seconds N] [--settle N]
#                       [--program PATH] [--versus-minimal [--rounds N]] [PROJECT.ovi]
#
# With a project it opens that file; --play then presses Space in the window (through the X
# test extension) before measuring, so the figure is that of the project playing, and the script
# fails unless the program's log shows that playback started. --demo plays the small project
# tests/fixtures/project-files/pattern-synth-mixer.ovi (a Pattern, a built-in synthesizer, the
# Mixer). Without an audio device (the default, as on a machine without sound) the figure is that
# of the program's own work: windows, timers, the clock. --audio gives the program an audio device
# of its own, a JACK server with the dummy driver under a private name (jackd must be installed),
# so that the figure includes the engine rendering audio, as on a desk. --plain-screen keeps Xvfb's
# screen as it starts (it reports no refresh rate) instead of giving it a 60 Hz mode. --threads adds
# one line per thread: its CPU share and its wake-ups a second (context switches) over the window.
# Prints one line: "cpu <percent of one core> over <seconds> s (<what>)". The machine's load
# average is printed too: other work on the machine slows the program but does not add to its
# CPU time.
# --versus-minimal measures the framework's smallest window (scripts/minimal-window, target
# orvel_minimal_window, built here when missing) and the program alternately in the same screen
# mode, --rounds times each (at least 3, the default), and prints the program's cost over the
# minimal window's as "ratio idle-vs-minimal MEDIAN (MIN-MAX) n=N", or "ratio playing-vs-minimal ..."
# when the program plays (--play, --demo), after each round's two figures.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

program="$root/build/Orvel"
seconds=30
settle=10
play=0
audio_device=0
plain_screen=0
threads=0
project=""
versus_minimal=0
rounds=3
while [[ $# -gt 0 ]]; do
    case "$1" in
        --play) play=1 ;;
        --audio) audio_device=1 ;;
        --plain-screen) plain_screen=1 ;;
        --threads) threads=1 ;;
        --demo) play=1; project="$root/tests/fixtures/project-files/pattern-synth-mixer.ovi" ;;
        --seconds) seconds="$2"; shift ;;
        --settle) settle="$2"; shift ;;
        --program) program="$2"; shift ;;
        --versus-minimal) versus_minimal=1 ;;
        --rounds) rounds="$2"; shift ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        *) project="$1" ;;
    esac
    shift
done
if [[ "$versus_minimal" == 1 ]]; then
    [[ "$rounds" =~ ^[0-9]+$ && "$rounds" -ge 3 ]] || { echo "--rounds needs a whole number of at least 3" >&2; exit 2; }
    minimal="$root/build/minimal-window/orvel_minimal_window"
    if [[ ! -x "$minimal" ]]; then
        cmake --build "$root/build" --target orvel_minimal_window >/dev/null || { echo "orvel_minimal_window did not build" >&2; exit 1; }
    fi
    common=(--seconds "$seconds" --settle "$settle")
    [[ "$plain_screen" == 1 ]] && common+=(--plain-screen)
    own=("${common[@]}" --program "$program")
    [[ "$play" == 1 ]] && own+=(--play)
    [[ "$audio_device" == 1 ]] && own+=(--audio)
    [[ -n "$project" ]] && own+=("$project")
    figure() { "$0" "$@" | awk '/^cpu / { print $2 }'; }
    ratios=()
    for ((round = 1; round <= rounds; round++)); do
        base="$(figure "${common[@]}" --program "$minimal")"
        mine="$(figure "${own[@]}")"
        [[ -n "$base" && -n "$mine" ]] || { echo "round $round gave no figure" >&2; exit 1; }
        ratio="$(awk -v a="$mine" -v b="$base" 'BEGIN { printf "%.2f", a / b }')"
        echo "round $round: minimal window $base %, Orvel $mine %, ratio $ratio; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
        ratios+=("$ratio")
    done
    name="idle-vs-minimal"
    [[ "$play" == 1 ]] && name="playing-vs-minimal"
    printf '%s\n' "${ratios[@]}" | sort -g | awk -v name="$name" '
        { v[NR] = $1 }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "ratio %s %.2f (%.2f-%.2f) n=%d\n", name, m, v[1], v[NR], NR }'
    exit 0
fi
[[ -x "$program" ]] || { echo "no program at $program (build it first)" >&2; exit 2; }
[[ -z "$project" || -f "$project" ]] || { echo "no project file $project" >&2; exit 2; }

work="$(mktemp -d)"
xvfb_pid=""
orvel_pid=""
jack_pid=""
cleanup()
{
    [[ -n "$orvel_pid" ]] && kill "$orvel_pid" 2>/dev/null && wait "$orvel_pid" 2>/dev/null || true
    [[ -n "$jack_pid" ]] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it to the pipe. It keeps its state
# when its last client leaves (-noreset), or the screen mode set below would be gone again.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 display_number <&"$displayfd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display_number"

# Xvfb's screen reports no refresh rate, and the framework then drives each window's repaints
# at 100 Hz; a desk monitor runs at 60. The screen gets a 1920 x 1080 mode at 60 Hz (CVT timings)
# through RandR, and the root window the work area a desktop's window manager announces (the
# framework reads the screens' modes only where that is set), so the program paces its windows
# as on a desk (unless --plain-screen).
[[ "$plain_screen" == 1 ]] || python3 - <<'EOF_RANDR' || { echo "the display's 60 Hz mode could not be set" >&2; exit 1; }
import ctypes
x11 = ctypes.CDLL("libX11.so.6")
rr = ctypes.CDLL("libXrandr.so.2")

class Mode(ctypes.Structure):
    _fields_ = [("id", ctypes.c_ulong), ("width", ctypes.c_uint), ("height", ctypes.c_uint), ("dotClock", ctypes.c_ulong),
                ("hSyncStart", ctypes.c_uint), ("hSyncEnd", ctypes.c_uint), ("hTotal", ctypes.c_uint), ("hSkew", ctypes.c_uint),
                ("vSyncStart", ctypes.c_uint), ("vSyncEnd", ctypes.c_uint), ("vTotal", ctypes.c_uint), ("name", ctypes.c_char_p),
                ("nameLength", ctypes.c_uint), ("modeFlags", ctypes.c_ulong)]

class Resources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                ("crtcs", ctypes.POINTER(ctypes.c_ulong)), ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong)),
                ("nmode", ctypes.c_int), ("modes", ctypes.POINTER(Mode))]

x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_void_p, ctypes.c_int]
rr.XRRGetScreenResources.restype = ctypes.POINTER(Resources)
rr.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
rr.XRRCreateMode.restype = ctypes.c_ulong
rr.XRRCreateMode.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Mode)]
rr.XRRAddOutputMode.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
rr.XRRSetCrtcConfig.argtypes = [ctypes.c_void_p, ctypes.POINTER(Resources), ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_ulong, ctypes.c_ushort, ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]

display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)
resources = rr.XRRGetScreenResources(display, root)
name = b"1920x1080_60"
mode = Mode(0, 1920, 1080, 173000000, 2048, 2248, 2576, 0, 1083, 1088, 1120, name, len(name), 0)
mode_id = rr.XRRCreateMode(display, root, ctypes.byref(mode))
output = resources.contents.outputs[0]
rr.XRRAddOutputMode(display, output, mode_id)
outputs = (ctypes.c_ulong * 1)(output)
status = rr.XRRSetCrtcConfig(display, resources, resources.contents.crtcs[0], 0, 0, 0, mode_id, 1, outputs, 1)
work_area = (ctypes.c_long * 4)(0, 0, 1920, 1080)
XA_CARDINAL, PROP_MODE_REPLACE = 6, 0
x11.XChangeProperty(display, root, x11.XInternAtom(display, b"_NET_WORKAREA", 0), XA_CARDINAL, 32, PROP_MODE_REPLACE,
                    ctypes.cast(work_area, ctypes.c_void_p), 4)
x11.XSync(display, 0)
raise SystemExit(0 if status == 0 else 1)
EOF_RANDR

# An audio device of its own: a JACK server with the dummy driver, known only to this run.
audio="no audio device"
if [[ "$audio_device" == 1 ]]; then
    command -v jackd >/dev/null 2>&1 || { echo "--audio needs jackd" >&2; exit 2; }
    export JACK_DEFAULT_SERVER="orvel-idle-$$"
    jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
    jack_pid=$!
    sleep 2
    kill -0 "$jack_pid" 2>/dev/null || { echo "jackd did not start:" >&2; cat "$work/jack.log" >&2; exit 1; }
    audio="JACK dummy device, 48 kHz, 512 frames"
fi

mkdir -p "$work/home" "$work/logs"
args=()
[[ -n "$project" ]] && args+=("$(realpath "$project")")
HOME="$work/home" XDG_RUNTIME_DIR="$work" ORVEL_LOG_DIR="$work/logs" \
    "$program" "${args[@]}" >"$work/orvel.log" 2>&1 &
orvel_pid=$!

sleep "$settle"
kill -0 "$orvel_pid" 2>/dev/null || { echo "the program ended early:" >&2; cat "$work/orvel.log" >&2; exit 1; }

if [[ "$play" == 1 ]]; then
    # The pointer over the window gives it the keyboard (a display without a window manager
    # sends keys to the window under the pointer), then Space plays. No click: a click on a box
    # would open its editor and measure that too.
    python3 - <<'EOF'
import ctypes, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
for f in (xtst.XTestFakeMotionEvent, xtst.XTestFakeButtonEvent, xtst.XTestFakeKeyEvent, x11.XFlush, x11.XCloseDisplay):
    f.argtypes = None
d = ctypes.c_void_p(x11.XOpenDisplay(None))
xtst.XTestFakeMotionEvent(d, -1, 960, 540, 0)
x11.XFlush(d)
time.sleep(0.5)
space = x11.XKeysymToKeycode(d, 0x20)
xtst.XTestFakeKeyEvent(d, space, 1, 0)
xtst.XTestFakeKeyEvent(d, space, 0, 0)
x11.XFlush(d)
x11.XCloseDisplay(d)
EOF
    sleep 2
    grep -qE "\] Play( \(|$)" "$work"/logs/*.log 2>/dev/null || { echo "the project did not start playing" >&2; exit 1; }
fi

ticks_per_second="$(getconf CLK_TCK)"
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$orvel_pid/stat"; }
# Per thread: id, name, CPU ticks, context switches (voluntary and forced).
thread_table()
{
    local task
    for task in /proc/"$orvel_pid"/task/*; do
        local name
        name="$(tr ' ' '_' <"$task/comm")"
        [[ "${task##*/}" == "$orvel_pid" ]] && name="(main)"
        awk -v tid="${task##*/}" -v name="$name" \
            'FNR == 1 && FILENAME ~ /stat$/ { sub(/^.*\) /, ""); ticks = $12 + $13 }
             /^(non)?voluntary_ctxt_switches/ { switches += $2 }
             END { print tid, name, ticks, switches }' "$task/stat" "$task/status" 2>/dev/null || true
    done
}
[[ "$threads" == 1 ]] && thread_table >"$work/threads-before"
before="$(cpu_ticks)"
start_ns="$(date +%s%N)"
sleep "$seconds"
after="$(cpu_ticks)"
end_ns="$(date +%s%N)"
[[ "$threads" == 1 ]] && thread_table >"$work/threads-after"

what="empty project, stopped"
[[ "$program" != "$root/build/Orvel" ]] && what="$(basename "$program"), no project file, stopped"
[[ -n "$project" ]] && what="$(basename "$project")$([[ "$play" == 1 ]] && echo ", playing" || echo ", stopped")"
awk -v t="$((after - before))" -v hz="$ticks_per_second" -v ns="$((end_ns - start_ns))" -v s="$seconds" -v w="$what" \
    'BEGIN { printf "cpu %.2f %% of one core over %d s (%s)\n", 100.0 * (t / hz) / (ns / 1e9), s, w }'
echo "audio: $audio; screen: $([[ "$plain_screen" == 1 ]] && echo "no refresh rate" || echo "60 Hz"); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ "$threads" == 1 ]]; then
    awk -v hz="$ticks_per_second" -v ns="$((end_ns - start_ns))" \
        'NR == FNR { ticks[$1] = $3; switches[$1] = $4; next }
         { s = ns / 1e9; printf "  thread %-16s cpu %6.2f %%  wake-ups %7.1f /s\n", $2, 100.0 * (($3 - ticks[$1]) / hz) / s, ($4 - switches[$1]) / s }' \
        "$work/threads-before" "$work/threads-after" | sort -k7,7 -g -r
fi
