"""Writes the MIDI files of the Pattern editor's drop tests with mido, an independent writer.

usage: make_mido_clips.py FOLDER
  type0_90bpm.mid    type 0, 96 ticks a beat, tempo 90: notes at beats 0 (1 beat), 1.5 (0.5) and 5 (1)
  type1_tempo.mid    type 1, 480 ticks a beat: a tempo track going from 120 to 60 BPM at beat 2, and a
                     note track with notes at beats 0 (1), 2 (0.5) and 3.25 (0.25)
"""
import os
import sys

import mido


def track_of(events):
    """events: (absolute tick, message) pairs; returns a track with delta times."""
    track = mido.MidiTrack()
    last = 0
    for tick, msg in sorted(events, key=lambda e: e[0]):
        track.append(msg.copy(time=tick - last))
        last = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    return track


def notes(tpb, spec, channel=0):
    events = []
    for start, length, note, velocity in spec:
        events.append((int(start * tpb), mido.Message("note_on", note=note, velocity=velocity, channel=channel)))
        events.append((int((start + length) * tpb), mido.Message("note_off", note=note, velocity=0, channel=channel)))
    return events


def main(folder):
    type0 = mido.MidiFile(type=0, ticks_per_beat=96)
    type0.tracks.append(track_of([(0, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(90)))]
                                 + notes(96, [(0, 1, 60, 100), (1.5, 0.5, 64, 80), (5, 1, 67, 127)])))
    type0.save(os.path.join(folder, "type0_90bpm.mid"))

    type1 = mido.MidiFile(type=1, ticks_per_beat=480)
    type1.tracks.append(track_of([(0, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(120))),
                                  (960, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(60)))]))
    type1.tracks.append(track_of(notes(480, [(0, 1, 48, 90), (2, 0.5, 52, 90), (3.25, 0.25, 55, 90)], channel=1)))
    type1.save(os.path.join(folder, "type1_tempo.mid"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
