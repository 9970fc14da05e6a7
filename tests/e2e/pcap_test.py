"""End-to-end: a Modbus RTU query from a programmed string with its CRC, and the equipment's
response, recorded by --pcap as two records that tshark decodes as Modbus, with the stamps of
the capture file."""

import calendar
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from veqterm import read_exactly, started

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/veq")

QUERY = bytes.fromhex("010300000002C40B")


def crc16_modbus(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def tshark_fields(path, *fields):
    """One list of field values per record, as tshark decodes the payload as Modbus RTU."""
    command = ["tshark", "-r", path, "-d", "rtacser.data,mbrtu", "-T", "fields", "-E",
               "separator=|"]
    for field in fields:
        command += ["-e", field]
    done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return [line.split("|") for line in done.stdout.splitlines()]


def program_modbus_string(veq, hex_text):
    """String 1 in hex, with CRC-16/MODBUS (algorithm 4) switched on."""
    veq.keys("F12", "F3")
    veq.wait_for(lambda s: s[4][1:11] == " STRING:1 ", "the string editor")
    veq.keys("Tab")
    veq.keys("-l", hex_text)
    length = len(hex_text) // 2
    veq.wait_for(lambda s: s[5][21:26].startswith("%d/%d" % (length + 1, length)),
                 "the bytes typed")
    veq.keys("F8")
    veq.wait_for(lambda s: "Checksum algorithm" in s[23], "the algorithm prompt")
    veq.keys("BSpace", "4", "Enter")
    veq.wait_for(lambda s: s[4][38] == "4", "algorithm 4")
    veq.keys("C-F2")
    veq.wait_for(lambda s: "XMITTED AFTER L-0" in s[4], "the checksum switched on")
    veq.keys("Escape")
    veq.wait_for(lambda s: "STRING:" not in s[4], "the main screen")


@unittest.skipUnless(shutil.which("tshark"), "tshark is not installed")
class ModbusExchange(unittest.TestCase):
    def test_query_and_response_are_two_decoded_records_with_the_capture_stamps(self):
        veq = started(self, BINARY, extra_args=["--pcap", "out.pcap", "--capture", "cap.csv",
                                                "--baud", "9600"])
        program_modbus_string(veq, "010300000002")
        veq.keys("S-F1")
        self.assertEqual(read_exactly(veq.master, len(QUERY)), QUERY)
        # The equipment answers after a frame gap: two registers, 16 and 17 (no 0A: the newline character ends a HEX line).
        time.sleep(0.05)
        answer = bytes.fromhex("010304 0010 0011")
        response = answer + crc16_modbus(answer)
        os.write(veq.master, response)
        veq.wait_for(lambda s: "01 03 04 00 10 00 11" in s[3], "the response in HEX")
        veq.keys("Escape")
        veq.wait_for(lambda s: "Return to DOS? (Y/N)" in s[11], "the question")
        veq.keys("Y")
        self.assertEqual(veq.wait_ended(), 0)

        path = os.path.join(veq.workdir, "out.pcap")
        records = tshark_fields(path, "rtacser.eventtype", "_ws.col.Info", "mbrtu.unit_id",
                                "modbus.func_code", "frame.time_epoch")
        data = [r for r in records if r[0] in ("0x01", "0x02")]
        self.assertEqual(len(data), 2, records)
        (tx_type, tx_info, tx_unit, tx_function, tx_time), \
            (rx_type, rx_info, rx_unit, rx_function, rx_time) = data
        self.assertEqual((tx_type, rx_type), ("0x01", "0x02"))  # TX start, RX start
        self.assertIn("Query", tx_info)
        self.assertIn("Response", rx_info)
        self.assertEqual((tx_unit, tx_function, rx_unit, rx_function), ("1", "3", "1", "3"))
        # The last record says the capture is complete.
        self.assertEqual(records[-1][0], "0x06")

        # The response's stamp is its first byte's in the capture file; the query went before.
        with open(os.path.join(veq.workdir, "cap.csv"), newline="") as f:
            rows = [row for row in csv.DictReader(f) if row["kind"] == "char"]
        self.assertEqual(bytes(int(row["byte"], 16) for row in rows), response)
        first = rows[0]["wall_time"]
        stamp = calendar.timegm(time.strptime(first[:19], "%Y-%m-%dT%H:%M:%S"))
        stamp += float("0" + first[19:-1])
        self.assertLess(abs(float(rx_time) - stamp), 0.0001)
        self.assertLess(float(tx_time), float(rx_time))


class Refusal(unittest.TestCase):
    def test_a_file_that_is_not_a_pcap_of_this_link_type_is_refused_with_the_reason(self):
        folder = tempfile.mkdtemp(prefix="veq-pcap-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "notes.txt")
        with open(path, "w") as f:
            f.write("not a capture\n")
        done = subprocess.run([BINARY, "--demo", "--pcap", path], capture_output=True,
                              text=True, timeout=10)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, "veq: --pcap %s: not a pcap file\n" % path)
        with open(path) as f:
            self.assertEqual(f.read(), "not a capture\n")


if __name__ == "__main__":
    unittest.main()
