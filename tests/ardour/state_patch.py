#!/usr/bin/python3
"""state_patch.py put SESSION_DIR BLOB | get SESSION_DIR

The plug-in's state in a saved Ardour 7 session: `put` replaces it with a state blob
(the plug-in's own bytes, as tonvel-render --save-preset writes them), `get` prints the
XML text of the state the session holds. VST3: the <chunk> of the processor (a VST3
preset stream whose component data begins with the plug-in's blob, followed by the
framework's private data); LV2: the StateString of the processor's state directory, in
the framework's own base64 ("<bytes>.<characters>", 6 bits per character, low bits first).
"""
import base64
import glob
import os
import re
import struct
import sys

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_b64_encode(data):
    bits = len(data) * 8
    out = []
    for i in range((bits + 5) // 6):
        v = 0
        for b in range(6):
            p = i * 6 + b
            if p < bits and (data[p >> 3] >> (p & 7)) & 1:
                v |= 1 << b
        out.append(ALPHABET[v])
    return "%d.%s" % (len(data), "".join(out))


def juce_b64_decode(text):
    count, chars = text.split(".", 1)
    data = bytearray(int(count))
    for i, c in enumerate(chars):
        v = ALPHABET.index(c)
        for b in range(6):
            p = i * 6 + b
            if p < len(data) * 8 and (v >> b) & 1:
                data[p >> 3] |= 1 << (p & 7)
    return bytes(data)


def blob_length(data, at):
    """Bytes of the plug-in's blob at `at`: magic, length field, text, zero byte."""
    if data[at:at + 4] != b"VC2!":
        sys.exit("state_patch: no plug-in state where it was expected")
    return 8 + struct.unpack("<I", data[at + 4:at + 8])[0] + 1


def session_file(session):
    return os.path.join(session, "render.ardour")


def lv2_state_file(session):
    text = open(session_file(session)).read()
    found = re.search(r'<lv2 [^>]*state-dir="([^"]+)"', text)
    if not found:
        return None
    return glob.glob(os.path.join(session, "plugins", "*", found.group(1), "state.ttl"))[0]


def vst3_chunk(text):
    found = re.search(r"<chunk>([^<]*)</chunk>", text)
    return found, base64.b64decode(found.group(1)) if found else None


def put(session, blob):
    ttl = lv2_state_file(session)
    if ttl:
        state = open(ttl).read()
        state = re.sub(r'(StateString> ")[^"]*(")', lambda m: m.group(1) + juce_b64_encode(blob) + m.group(2), state)
        open(ttl, "w").write(state)
        return
    text = open(session_file(session)).read()
    found, stream = vst3_chunk(text)
    if not found:
        sys.exit("state_patch: no plug-in state in the session")
    list_at = struct.unpack("<q", stream[40:48])[0]
    entries = struct.unpack("<i", stream[list_at + 4:list_at + 8])[0]
    chunks = [(stream[list_at + 8 + 20 * i:list_at + 12 + 20 * i],) + struct.unpack(
        "<qq", stream[list_at + 12 + 20 * i:list_at + 28 + 20 * i]) for i in range(entries)]
    rebuilt, table = bytearray(stream[:48]), []
    for cid, offset, size in chunks:
        data = stream[offset:offset + size]
        if cid == b"Comp":
            data = blob + data[blob_length(data, 0):]
        table.append((cid, len(rebuilt), len(data)))
        rebuilt += data
    rebuilt[40:48] = struct.pack("<q", len(rebuilt))
    rebuilt += b"List" + struct.pack("<i", len(table))
    for cid, offset, size in table:
        rebuilt += cid + struct.pack("<qq", offset, size)
    encoded = base64.b64encode(bytes(rebuilt)).decode()
    open(session_file(session), "w").write(text[:found.start(1)] + encoded + text[found.end(1):])


def get(session):
    ttl = lv2_state_file(session)
    if ttl:
        data = juce_b64_decode(re.search(r'StateString> "([^"]*)"', open(ttl).read()).group(1))
    else:
        _, stream = vst3_chunk(open(session_file(session)).read())
        at = stream.index(b"VC2!")
        data = stream[at:at + blob_length(stream, at)]
    return data[8:-1].decode()


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "put":
        put(sys.argv[2], open(sys.argv[3], "rb").read())
    elif len(sys.argv) == 3 and sys.argv[1] == "get":
        print(get(sys.argv[2]))
    else:
        sys.exit(__doc__)
