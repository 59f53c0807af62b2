"""Reads MIDI files with mido and prints what a receiving program sees: the header, then every
message with its absolute tick. Used by the export tests as an independent reader.

usage: midi_readback.py FILE...
"""
import sys

import mido


def describe(path):
    mid = mido.MidiFile(path)
    lines = ["file type=%d tracks=%d tpb=%d" % (mid.type, len(mid.tracks), mid.ticks_per_beat)]
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.is_meta:
                lines.append("%d meta %s" % (tick, msg.type))
            elif msg.type in ("note_on", "note_off"):
                lines.append("%d %s ch%d n%d v%d" % (tick, msg.type, msg.channel + 1, msg.note, msg.velocity))
            else:
                lines.append("%d %s" % (tick, msg.type))
    return lines


def main(paths):
    for path in paths:
        print("\n".join(describe(path)))
        print("--")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
