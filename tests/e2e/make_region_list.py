#!/usr/bin/env python3
"""Writes the region list (download/patchone2.ini, in GBK) that a sample patch server publishes,
and the news page (news.html) it names.

  make_region_list.py HOST SERVER_ROOT

Two regions on the patch server HOST: 电信一区 with 青龙 (on the sample's newest version 1,0,0,3)
and 白虎 (on 1,0,0,2, opening on 12月24日 08:00), and 网通二区 with 朱雀 (1,0,0,3).
"""
import os
import sys


def region_list(host):
    return (
        "[RegionInfo]\r\nRegionNumber=2\r\n"
        "[Region1]\r\nName=电信一区\r\nlist=青龙,白虎\r\n"
        f"青龙Patch={host}\r\n青龙Address=127.0.0.1:7000\r\n青龙ServerVersion=1,0,0,3\r\n青龙OpenTime=今天 10:00\r\n"
        f"白虎Patch={host}\r\n白虎Address=127.0.0.1:7001\r\n白虎ServerVersion=1,0,0,2\r\n"
        "白虎OpenTime=12月24日 08:00\r\n"
        f"[Region2]\r\nName=网通二区\r\nlist=朱雀\r\n朱雀Patch={host}\r\n朱雀Address=127.0.0.1:7002\r\n"
        "朱雀ServerVersion=1,0,0,3\r\n"
        "[RecommendServer]\r\nlist=\r\n"
        f"[URL]\r\nurl=http://{host}/news.html\r\n"
    )


NEWS = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body { background: #10151d; color: #d8dde6; font: 13px sans-serif; margin: 12px; }
h1 { color: #e0b050; font-size: 16px; margin: 0 0 10px; }
li { margin: 6px 0; }
</style></head><body>
<h1>版本 1.0.0.3 更新公告</h1>
<ul>
<li>新地图：洞穴</li>
<li>新界面图标</li>
<li>修正了若干已知问题</li>
</ul>
</body></html>
"""


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    host, root = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.join(root, "download"), exist_ok=True)
    with open(os.path.join(root, "download", "patchone2.ini"), "wb") as f:
        f.write(region_list(host).encode("gbk"))
    with open(os.path.join(root, "news.html"), "w", encoding="utf-8") as f:
        f.write(NEWS)


if __name__ == "__main__":
    main()
