"""Checks an events file against the history and the runs' exit codes.

events_check.py EVENTS HISTORY [--stdout] CODE...: every line of EVENTS is one
JSON object (with --stdout only the lines that begin with "{", the rest being
the console's); each operation has one start first and one end last; its
progress comes at most once a second of the tool's clock; the operations, in
order, are the last records of HISTORY and ended with the CODEs (the exit code
of each run, one operation a run). Prints the number of progress events.
"""
import csv
import json
import sys

PHASES = {'enter_rom', 'erase', 'write', 'verify', 'write_tag', 'restart', 'read_version', 'read',
          'wait_host_path', 'ask_flash_size'}
COLUMNS = ['time', 'station', 'tool', 'mode', 'bus_type', 'bus', 'device', 'slave', 'operation', 'image',
           'size', 'sha', 'before', 'after', 'result', 'text', 'ms']

args = sys.argv[1:]
stdout = '--stdout' in args
args = [a for a in args if a != '--stdout']
events_path, history_path, codes = args[0], args[1], [int(c) for c in args[2:]]

raw = open(events_path, 'rb').read()
lines = raw.decode('ascii').splitlines()  # the writer's output is ASCII alone
if stdout:
    lines = [l for l in lines if l.startswith('{')]
ops, order = {}, []
for number, line in enumerate(lines, 1):
    event = json.loads(line)
    assert isinstance(event, dict), (number, line)
    assert event['schema'] == 1, (number, line)
    op = ops.setdefault(event['id'], [])
    if not op:
        order.append(event['id'])
        assert event['event'] == 'start', ('the first event of an operation is not its start', line)
    else:
        assert op[-1]['event'] != 'end', ('an event after the end', line)
        assert event['event'] in ('phase', 'progress', 'end'), line
    op.append(event)

def text(value):
    return '' if value is None else str(value)

rows = []
if history_path != '-':
    data = open(history_path, 'rb').read()
    assert data.startswith(b'\xef\xbb\xbf')
    rows = [dict(zip(COLUMNS, r)) for r in csv.reader(data[3:].decode('utf-8').splitlines(keepends=True))][1:]
    rows = rows[len(rows) - len(order):]
    assert len(rows) == len(order), ('history rows', len(rows), 'operations', len(order))
assert len(order) == len(codes), ('operations', len(order), 'runs', len(codes))

progress_total = 0
for index, key in enumerate(order):
    op = ops[key]
    start, end = op[0], op[-1]
    assert end['event'] == 'end', ('no end', start)
    assert [e['event'] for e in op].count('start') == 1
    code = codes[index]
    assert end['exit_code'] == code, ('end exit_code', end, 'exit code', code)
    if code:
        assert end['result'] == code, (end, code)
        assert end['next_step'] is None or isinstance(end['next_step'], str)
    else:
        assert end['next_step'] is None, end
    last_ms, last_percent = None, -1
    for e in op:
        if e['event'] == 'phase':
            assert e['phase'] in PHASES, e
        if e['event'] != 'progress':
            continue
        progress_total += 1
        if last_ms is not None:
            assert e['elapsed_ms'] - last_ms >= 1000, ('progress within a second', last_ms, e)
        assert last_percent <= e['percent'] <= 100, e
        assert 0 <= e['bytes_done'] <= e['bytes_total'] or e['bytes_total'] == 0, e
        if 'seconds_left' in e:
            assert isinstance(e['seconds_left'], int) and e['seconds_left'] >= 0, e
        last_ms, last_percent = e['elapsed_ms'], e['percent']
    if rows:
        row = rows[index]
        same = [('started', 'time'), ('station', 'station'), ('tool_version', 'tool'), ('mode', 'mode'),
                ('bus_type', 'bus_type'), ('bus', 'bus'), ('device', 'device'), ('slave_address', 'slave'),
                ('operation', 'operation'), ('image', 'image'), ('image_size', 'size'),
                ('image_sha256', 'sha')]
        for field, column in same:
            assert text(start[field]) == row[column], (field, start[field], row[column])
        for field, column in [('result', 'result'), ('text', 'text'), ('version_before', 'before'),
                              ('version_after', 'after'), ('duration_ms', 'ms')]:
            assert text(end[field]) == row[column], (field, end[field], row[column])
print(progress_total)
