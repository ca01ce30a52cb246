#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into <dir>/<target>/, from the
# worked examples the tests use: small WAV files, tap lists, project tracks,
# tempo files, stamp lines, numeric arguments, MIDI files and MusicXML
# documents, made fresh on every run, and the audio files of other tools
# that wavmix's tests keep in wavutil/tests/data.
set -euo pipefail
dir=${1:?usage: tools/fuzz-seeds.sh <dir>}
mkdir -p "$dir"
python3 - "$dir" "$(cd "$(dirname "$0")/.." && pwd)" <<'PY'
import os, struct, sys

root = sys.argv[1]

def seed(target, name, data):
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())

def header(data_size, rate=44100, channels=1, bits=16, fmt=1):
    return (b"RIFF" + struct.pack("<I", (data_size + 36) & 0xFFFFFFFF) + b"WAVE" + b"fmt " +
            struct.pack("<IHHIIHH", 16, fmt, channels, rate, rate * channels * bits // 8,
                        channels * bits // 8, bits) +
            b"data" + struct.pack("<I", data_size))

def wav(samples, announced=None, **kw):
    body = struct.pack("<%dh" % len(samples), *samples)
    return header(len(body) if announced is None else announced, **kw) + body

wavs = {
    "three": wav([1, 2, 3]),
    "loud": wav([20000, -20000, 100, 16384]),
    "odd": wav([7, -7]) + b"\x01",
    "announces_more": wav([4000, -4000], announced=40),
    "announces_less": wav([1, 2, 3, 4, 5], announced=4),
    "huge_size": wav([1], announced=0xFFFFFFF0),
    "top_bit": wav([1], announced=0x80000000),
    "short": wav([1, 2])[:30],
    "stereo": wav([1, 2], channels=2),
    "eight_bit": wav([1, 2], bits=8),
    "float": wav([1, 2], fmt=3),
}

# wavmix_fuzz: how many files (2 or 3), then the files, each but the last
# behind its 16-bit length.
mixes = [
    ("two_mono", 0, [wav([1, 2, 3]), wav([20000, -20000])]),
    ("three_stereo", 1, [wav([1, 2, 3, 4], channels=2), wav([32767, 32767], channels=2),
                         wav([-32768, -32768, 5, 6], channels=2)]),
    ("announces_more", 0, [wav([4000, -4000], announced=40), wav([7])]),
    ("channels_differ", 0, [wav([1, 2]), wav([1, 2], channels=2)]),
]
for name, extra, files in mixes:
    seed("wavmix_fuzz", name, bytes([extra]) +
         b"".join(struct.pack("<H", len(f)) + f for f in files[:-1]) + files[-1])

# wav_input_fuzz: split, two gains, three numbers (offset, silence, repeat), files.
gains = [(0.0, 0.0), (20.0, -6.0), (float("nan"), float("inf")), (400.0, -400.0)]
numbers = [(0, 0, 1), (1, 2, 3), (2, 0, 5), (0, 10, 3), (0x80000000 | 0x7FFFFFFF, 0, 2)]
names = list(wavs)
for i, (a, b) in enumerate(zip(names, names[1:] + names[:1])):
    left, right = wavs[a], wavs[b]
    g = gains[i % len(gains)]
    n = numbers[i % len(numbers)]
    seed("wav_input_fuzz", "%s_%s" % (a, b),
         struct.pack("<H", len(left)) + struct.pack("<dd", *g) + struct.pack("<III", *n) + left + right)

# tapverb_fuzz: the whole input is both a WAV file and a tap list.
lists = {
    "early": "L      649    32767\nR      668    10249\nEND\n",
    "crlf": "\tR  5\t-7 \nEND\r\n",
    "trailing_blanks": "L 0 100\nEND\n\n  \n",
    "two": "L 0 32767\nR 1 32767\nEND\n",
    "negative": "L -5 100\nEND\n",
    "too_far": "R 2097152 1\nEND\n",
    "big_gain": "L 3 2147483648\nEND\n",
    "no_end": "L 2 32767\n",
    "after_end": "END\nL 1 1\n",
}
for name, text in lists.items():
    seed("tapverb_fuzz", "list_" + name, text)
for name, data in wavs.items():
    seed("tapverb_fuzz", "wav_" + name, data)

# tracks_fuzz: 17 length bytes (values << 2 | trailing bytes), a length for
# the header check, then the tracks.
def tracks(counts, trailing=0, long_track=0):
    lengths = bytes(((c << 2) | trailing) for c in counts)
    body = b"".join(struct.pack("<%df" % c, *([69.0] * c)) + b"\x00" * trailing for c in counts)
    return lengths + struct.pack("<Q", long_track) + body

seed("tracks_fuzz", "ten_each", tracks([10] * 17, long_track=40))
seed("tracks_fuzz", "trailing_bytes", tracks([10] * 17, trailing=1, long_track=41))
seed("tracks_fuzz", "one_short", tracks([10] * 12 + [3] + [10] * 4, long_track=2 * 0xFFFFFFFF))
seed("tracks_fuzz", "one_empty", tracks([5] * 16 + [0], long_track=8589934592))

# tempo_fuzz: tempo files.
tempos = {
    "steady": "0 1\n2 1\n",
    "rising": "0 1\n2 3\n",
    "comments": "# tempo map\r\n\n0 1 start" + "-" * 200 + "\r\n   \n2 1\n4 1",
    "single": "3.5 1\n",
    "bad_line": "0 1\n# x\n2,5\n",
    "nan": "0 1\n1 nan\n",
    "stall": "0 1\n\n1000 2\n1030 2\n",
    "zero_tempo": "0 0\n1 1\n",
    "jump_back": "0 2\n4 2\n1 2\n3 2\n",
    "huge": "0 1\n1e38 1e38\n",
}
for name, text in tempos.items():
    seed("tempo_fuzz", name, text)

# score_fuzz: the piece size, then a score.
scores = {
    "two_lines": "length 1\nN 0 57\n",
    "phrase": "# a phrase\nlength 2.5\nN 0 57 1 60 2 62\nA 0 -40 0.2 -12 2.3 -12 2.5 -40\n"
              "LF 0 5.5\nFM 0 0 1 20\n\nZ1F 0 730\r\n",
    "bad_extension": "length 1\nQ 0 1\n",
    "odd_values": "length 1\nN 0 57 1\n",
    "falling_times": "length 1\nN 1 57 0 60\n",
    "no_length": "N 0 57\n",
    "twice": "length 1\nlength 2\n",
    "huge": "length 1e300\nA 0 1e39\n",
}
for i, (name, text) in enumerate(scores.items()):
    seed("score_fuzz", name, bytes([i * 7 + 1]) + text.encode())

# stamps_fuzz: bcol, ecol, track length, track, source.
track = struct.pack("<9f", 0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2)
stamps = [
    (2, 5, "A 0.50 xyz\n"),
    (4, 4, "cue 4 end\nnothing here\n"),
    (0, 3, "1.5\n0.5\nx1.5\n1.75 tail\n"),
    (2, 300, "A 1\nB 2\n"),
    (5, 2, "A 0.50 xyz\n"),
    (0, 32767, "." * 300 + "\n"),
]
for i, (b, e, text) in enumerate(stamps):
    seed("stamps_fuzz", "source%d" % i, struct.pack("<hhH", b, e, len(track)) + track + text.encode())

# arguments_fuzz and programs_fuzz: three zero-separated argument texts.
args = [
    ("5", "0.5", "0"), ("20", "-6", "3"), ("", "abc", "-1"), ("1e400", "nan", "inf"),
    ("  7x", "-0", "2147483648"), ("99999999999999999999", "0x10", "1e-320"),
    ("22050.7", "44100", "1"), ("30", "0", "0"), ("song.a.b", "takes.v2/song.N", ".hidden"),
]
for i, a in enumerate(args):
    for target in ("arguments_fuzz", "programs_fuzz"):
        seed(target, "args%d" % i, "\0".join(a))
# midi_fuzz: the track byte, then a Standard MIDI File; musicxml_fuzz: the
# archive byte, then a document or a zip archive.
def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)

def meta(delta, kind, data):
    return vlq(delta) + bytes([0xFF, kind]) + vlq(len(data)) + data

def smf(fmt, tracks, division=96):
    out = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)
    for t in tracks:
        t += meta(0, 0x2F, b"")
        out += b"MTrk" + struct.pack(">I", len(t)) + t
    return out

melody = (meta(0, 3, b"Voice") + meta(0, 5, b"Hel-") + b"\x00\x90\x3c\x50" + vlq(96) + b"\x80\x3c\x00" +
          meta(0, 5, b"lo") + b"\x00\x90\x3e\x50" + vlq(96) + b"\x3e\x00" + b"\x00\x90\x40\x50\x00\x43\x50" +
          vlq(48) + b"\x40\x00\x00\x43\x00")
conductor = meta(0, 0x51, b"\x07\xa1\x20") + meta(192, 0x51, b"\x0a\x2c\x2a")
karaoke = meta(0, 1, b"@KMIDI KARAOKE FILE") + meta(0, 1, b"\\Hel") + meta(96, 1, b"lo") + meta(96, 1, b" you")
midis = {
    "type0": smf(0, [conductor + melody]),
    "type1": smf(1, [conductor, melody, karaoke]),
    "running_status": smf(0, [b"\x00\x90\x3c\x40\x10\x3c\x00\x00\x3e\x40\x10\x3e\x00"]),
    "sysex": smf(0, [b"\x00\xf0\x03\x7e\x7f\xf7" + melody]),
    "cut": smf(1, [conductor, melody])[:40],
    "zero_tempo": smf(0, [meta(0, 0x51, b"\x00\x00\x00") + melody]),
    "smpte": smf(0, [melody], division=0xE728),
}
for i, (name, data) in enumerate(midis.items()):
    seed("midi_fuzz", name, bytes([i]) + data)

def note(step, octave, duration, extra=""):
    return ("<note><pitch><step>%s</step><octave>%d</octave></pitch><duration>%d</duration>"
            "<voice>1</voice>%s</note>" % (step, octave, duration, extra))

def score(measures, divisions=2):
    return ('<?xml version="1.0"?><score-partwise><part-list><score-part id="P1"><part-name>Voice'
            '</part-name></score-part></part-list><part id="P1"><measure number="1"><attributes>'
            '<divisions>%d</divisions></attributes>%s</measure></part></score-partwise>' % (divisions, measures))

lyric = '<lyric><syllabic>%s</syllabic><text>%s</text>%s</lyric>'
documents = {
    "lyrics": score('<direction><direction-type><dynamics><p/></dynamics></direction-type>'
                    '<sound tempo="96"/></direction>' +
                    note("C", 4, 2, lyric % ("begin", "Hel", "")) + note("D", 4, 2, lyric % ("end", "lo", "<extend/>")) +
                    note("E", 4, 2) + '<note><rest/><duration>2</duration></note>'),
    "tie_chord_grace": score(note("G", 4, 3, '<tie type="start"/>') + note("G", 4, 3, '<tie type="stop"/>') +
                             '<note><chord/><pitch><step>B</step><octave>4</octave></pitch><duration>3</duration>'
                             '<voice>1</voice></note><note><grace/><pitch><step>A</step><octave>4</octave>'
                             '</pitch><voice>1</voice></note>', divisions=3),
    "backup_voices": score(note("C", 5, 4) + "<backup><duration>4</duration></backup>" +
                           note("C", 3, 4).replace("<voice>1</voice>", "<voice>2</voice>") +
                           '<sound tempo="60" dynamics="70"/>'),
    "timewise": '<score-timewise/>',
    "entities": '<!DOCTYPE a [<!ENTITY x "xx">]><score-partwise>&x;</score-partwise>',
    "broken": score(note("C", 4, 2))[:150],
}
for name, text in documents.items():
    seed("musicxml_fuzz", name, b"\x00" + text.encode())
import io, zipfile
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("META-INF/container.xml", '<container><rootfiles><rootfile full-path="s.musicxml"/></rootfiles></container>')
    z.writestr("s.musicxml", documents["lyrics"])
seed("musicxml_fuzz", "archive", b"\x01" + buffer.getvalue())

# audio_in_fuzz: the WAV files above, and the files of other tools that
# wavmix's tests read.
for name, data in wavs.items():
    seed("audio_in_fuzz", name, data)
data_dir = os.path.join(sys.argv[2], "wavutil", "tests", "data")
for name in sorted(os.listdir(data_dir)):
    if name.endswith((".wav", ".aiff", ".flac")):
        with open(os.path.join(data_dir, name), "rb") as f:
            seed("audio_in_fuzz", name, f.read())
PY
