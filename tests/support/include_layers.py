#!/usr/bin/env python3
"""Checks that every #include "..." in src/ points to its own layer or one below.

core/ is the ground every layer uses. sandbox/ (running engines), text/ (text
decoding) and downloads/ stand on it alone: each includes only core/ and
itself, and nothing in core/ includes them. Above them: jobs/; then models/,
engines/ (which may use models/) and platform/ (which uses none of jobs/,
models/ or engines/); then app/, commands/, and the window (shell/).
"""
import os
import re
import sys

# What each layer may include besides itself.
GROUND = {'core'}
BESIDE_GROUND = {'sandbox', 'text', 'downloads'}
BELOW = {
    'core': set(),
    'sandbox': GROUND, 'text': GROUND, 'downloads': GROUND,
    'jobs': GROUND | BESIDE_GROUND,
    'platform': GROUND | BESIDE_GROUND,
    'models': GROUND | BESIDE_GROUND | {'jobs'},
    'engines': GROUND | BESIDE_GROUND | {'jobs', 'models'},
}
BELOW['app'] = BELOW['engines'] | {'engines', 'platform'}
BELOW['commands'] = BELOW['app'] | {'app'}
BELOW['shell'] = BELOW['commands'] | {'commands'}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def main(src):
    faults = []
    for root, _, names in os.walk(src):
        for name in names:
            if not name.endswith(('.h', '.cpp', '.c', '.h.in')):
                continue
            path = os.path.join(root, name)
            layer = os.path.relpath(path, src).split(os.sep)[0]
            if layer not in BELOW:
                continue
            with open(path, encoding='utf-8') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) not in BELOW:
                        continue
                    target = m.group(1)
                    if target != layer and target not in BELOW[layer]:
                        faults.append(f'{os.path.relpath(path, src)}:{number}: {layer}/ includes {target}/')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} include(s) against the layers')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
