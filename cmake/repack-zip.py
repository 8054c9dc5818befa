#!/usr/bin/env python3
"""Writes a ZIP archive again with the same entries, modes and contents, in name order, without
the extra fields in which CPack's archive records the builder's user (Unix UID and GID) and
times; with SOURCE_DATE_EPOCH every entry's time is it, in UTC (a ZIP's own times are local
ones, which would differ between two builders' time zones).

Usage: repack-zip.py ARCHIVE.zip
"""

import os
import sys
import time
import zipfile

UNIX = 3  # the system whose file modes the external attributes hold


def main(path):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    fixed = time.gmtime(int(epoch))[:6] if epoch else None
    written = path + ".new"
    with zipfile.ZipFile(path) as old, zipfile.ZipFile(written, "w") as new:
        for info in sorted(old.infolist(), key=lambda entry: entry.filename):
            entry = zipfile.ZipInfo(info.filename, date_time=fixed or info.date_time)
            entry.create_system = UNIX
            entry.external_attr = info.external_attr
            entry.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            new.writestr(entry, old.read(info), compresslevel=9)
    os.replace(written, path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
