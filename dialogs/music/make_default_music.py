#!/usr/bin/env python3
"""Writes the slideshow's standard background music as a WAV file: a calm
piece of about 23 seconds, synthesised here from nothing but arithmetic.

A soft pad holds the chords C, A minor, F and G (two bars each); a bell-like
arpeggio walks through them in eighth notes; a low note marks each bar; a
quiet echo gives the sound some room. It ends as it began, so it loops.

Usage: make_default_music.py OUTPUT.wav
"""
import array
import math
import sys
import wave

RATE = 22050
TEMPO = 84                      # beats a minute
BEAT = 60.0 / TEMPO
BAR = 4 * BEAT

# MIDI note numbers of each chord, root position an octave above middle C's
# neighbourhood, and the bass root.
CHORDS = [
    ([60, 64, 67], 36),   # C
    ([57, 60, 64], 33),   # A minor
    ([53, 57, 60], 29),   # F
    ([55, 59, 62], 31),   # G
]
BARS_PER_CHORD = 2
# Arpeggio steps over chord tones (index into tones + octave shift).
PATTERN = [(0, 0), (1, 0), (2, 0), (0, 1), (1, 1), (2, 0), (1, 0), (0, 1)]


def freq(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def add_bell(buf, start, note, length, gain, pan):
    """A struck tone: a few partials with their own decays."""
    f = freq(note)
    partials = [(1.0, 1.0, 2.2), (2.0, 0.35, 3.5), (3.0, 0.12, 5.0), (4.01, 0.06, 7.0)]
    n0 = int(start * RATE)
    count = int(length * RATE)
    left, right = math.cos(pan * math.pi / 2), math.sin(pan * math.pi / 2)
    attack = int(0.006 * RATE)
    for i in range(count):
        t = i / RATE
        v = 0.0
        for mult, amp, decay in partials:
            v += amp * math.exp(-decay * t) * math.sin(2 * math.pi * f * mult * t)
        if i < attack:
            v *= i / attack
        v *= gain
        k = 2 * (n0 + i)
        if k + 1 < len(buf):
            buf[k] += v * left
            buf[k + 1] += v * right


def add_pad(buf, start, notes, length, gain):
    """Slow swelling chord of soft, slightly detuned tones."""
    n0 = int(start * RATE)
    count = int(length * RATE)
    swell = 0.6 * RATE
    for note in notes:
        f = freq(note - 12)
        for detune, pan in ((0.997, 0.3), (1.003, 0.7)):
            left, right = math.cos(pan * math.pi / 2), math.sin(pan * math.pi / 2)
            w = 2 * math.pi * f * detune / RATE
            for i in range(count):
                env = min(1.0, i / swell, (count - i) / swell)
                s = math.sin(w * i) + 0.2 * math.sin(2 * w * i)
                v = gain * env * s
                k = 2 * (n0 + i)
                if k + 1 < len(buf):
                    buf[k] += v * left
                    buf[k + 1] += v * right


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bars = len(CHORDS) * BARS_PER_CHORD
    total = bars * BAR + 1.5
    buf = array.array("d", [0.0]) * (2 * int(total * RATE))

    bar = 0
    for tones, bass in CHORDS:
        for _ in range(BARS_PER_CHORD):
            t0 = bar * BAR
            add_pad(buf, t0, tones, BAR, 0.045)
            add_bell(buf, t0, bass, BAR * 0.9, 0.22, 0.5)
            for step, (index, octave) in enumerate(PATTERN):
                note = tones[index] + 12 * octave
                pan = 0.35 if step % 2 == 0 else 0.65
                # The first beat of a bar a little stronger.
                gain = 0.16 if step % 4 == 0 else 0.12
                add_bell(buf, t0 + step * BEAT / 2, note, 1.6, gain, pan)
            bar += 1

    # A quiet echo across the channels.
    delay = int(0.31 * RATE) * 2
    for k in range(delay, len(buf)):
        buf[k] += 0.28 * buf[k - delay + (1 if k % 2 == 0 else -1)]

    # Fade the tail so the loop's restart is soft.
    fade = int(1.2 * RATE)
    frames = len(buf) // 2
    for i in range(fade):
        g = i / fade
        buf[2 * (frames - 1 - i)] *= g
        buf[2 * (frames - 1 - i) + 1] *= g

    peak = max(abs(v) for v in buf) or 1.0
    scale = 0.7 * 32767 / peak
    pcm = array.array("h", (int(round(v * scale)) for v in buf))
    if sys.byteorder != "little":
        pcm.byteswap()
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(pcm.tobytes())


if __name__ == "__main__":
    main()
