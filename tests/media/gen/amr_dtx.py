#!/usr/bin/env python3
"""AMR with discontinuous transmission, as phones and VoIP recorders write it:
speech from a real recording with pauses between, encoded by the 3GPP
reference encoders with DTX on, so the pauses become SID (comfort noise) and
NO_DATA frames.  Usage: amr_dtx.py SPEECH.wav(16 kHz mono s16) OUT.amr OUT.awb
"""
import ctypes
import struct
import sys
import wave


def speech_with_pauses(path, rate):
    with wave.open(path, "rb") as w:
        assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2
        pcm = w.readframes(w.getnframes())
    samples = list(struct.unpack("<%dh" % (len(pcm) // 2), pcm))
    if rate == 8000:
        samples = samples[::2]  # the source is band-limited to 4 kHz by sox
    pause = [0] * (rate * 7 // 10)
    quiet = [(i * 7919) % 61 - 30 for i in range(rate // 2)]  # room noise
    return samples + pause + samples + quiet + samples + pause


def encode(samples, frame, init, enc, exit_, mode, magic, dst, dtx_arg):
    state = init(*dtx_arg[0])
    out = bytearray(magic)
    buf = (ctypes.c_ubyte * 64)()
    for i in range(0, len(samples) - frame + 1, frame):
        pcm = (ctypes.c_short * frame)(*samples[i:i + frame])
        n = enc(state, mode, pcm, buf, *dtx_arg[1])
        out += bytes(buf[:n])
    exit_(state)
    open(dst, "wb").write(out)


def main():
    src, nb_path, wb_path = sys.argv[1:4]
    nb = ctypes.CDLL("libopencore-amrnb.so.0")
    nb.Encoder_Interface_init.restype = ctypes.c_void_p
    nb.Encoder_Interface_init.argtypes = [ctypes.c_int]
    nb.Encoder_Interface_Encode.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    nb.Encoder_Interface_exit.argtypes = [ctypes.c_void_p]
    # 7.95 kbit/s (MR795); DTX on, speech not forced.
    encode(speech_with_pauses(src, 8000), 160, nb.Encoder_Interface_init, nb.Encoder_Interface_Encode,
           nb.Encoder_Interface_exit, 5, b"#!AMR\n", nb_path, ((1,), (0,)))
    wb = ctypes.CDLL("libvo-amrwbenc.so.0")
    wb.E_IF_init.restype = ctypes.c_void_p
    wb.E_IF_encode.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
    wb.E_IF_exit.argtypes = [ctypes.c_void_p]
    # 15.85 kbit/s (mode 4); the last argument turns DTX on.
    encode(speech_with_pauses(src, 16000), 320, wb.E_IF_init, wb.E_IF_encode, wb.E_IF_exit, 4, b"#!AMR-WB\n",
           wb_path, ((), (1,)))


if __name__ == "__main__":
    main()
