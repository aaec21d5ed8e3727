#!/usr/bin/env python3
"""A folder tree of pictures for the local folders benchmark (bench/folders.sh).

    make_tree.py FOLDER COUNT

COUNT pictures in nested folders, 10 years of 10 months of COUNT/100 pictures
each, named like a camera names them. Every picture is a hard link to a
small real JPEG (one per year: a file takes at most 65,000 links), so the
tree costs almost no disk and lists like any other.
Made once: a tree that is complete is left as it is.
"""
import os
import sys

# A 16 x 16 JPEG of one colour.
JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb00430006040506050406060506070706080a100a0a09090a140e0f0c10171418"
    "18171416161a1d251f1a1b231c1616202c20232627292a29191f2d302d283025282928ffdb0043010707070a080a130a0a13281a161a"
    "2828282828282828282828282828282828282828282828282828282828282828282828282828282828282828282828282828ffc00011"
    "080010001003012200021101031101ffc4001500010100000000000000000000000000000006ffc40014100100000000000000000000"
    "000000000000ffc40014010100000000000000000000000000000006ffc40014110100000000000000000000000000000000ffda000c"
    "03010002110311003f008b00b879ffd9"
)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    done = os.path.join(folder, ".complete")
    if os.path.exists(done) and open(done).read().strip() == str(count):
        return
    os.makedirs(folder, exist_ok=True)
    per_month = count // 100
    made = 0
    for year in range(2015, 2025):
        seed = os.path.join(folder, ".seed-%d.jpg" % year)
        with open(seed, "wb") as f:
            f.write(JPEG)
        for month in range(1, 11):
            month_folder = os.path.join(folder, str(year), "%02d" % month)
            os.makedirs(month_folder, exist_ok=True)
            for i in range(per_month):
                name = "IMG_%d%02d%02d_%06d.jpg" % (year, month, 1 + i % 28, i)
                path = os.path.join(month_folder, name)
                if not os.path.exists(path):
                    os.link(seed, path)
                made += 1
        os.remove(seed)
    with open(done, "w") as f:
        f.write(str(count))
    print("bench: %d pictures in %s" % (made, folder), file=sys.stderr)


if __name__ == "__main__":
    main()
