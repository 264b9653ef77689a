#!/usr/bin/env python3
"""Writes a large model file for the headless figures: gen_model.py OUT.mdl [NODES] [NETWORKS]
(default 200,000 nodes in 2,000 networks). Every network has one segment; every node has one
interface joined to that segment by a connection, with its own settings and only Ping selected,
on a loopback address (127.0.0.0/8), so a run in a network namespace of its own probes only lo."""
import sys


def main():
    out = sys.argv[1]
    nodes = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    views = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    per_view = (nodes + views - 1) // views
    lines = []
    add = lines.append
    for l in ("[Properties]", "Application=Nyvora", "Version=1.5", "FileType=Model", "Interval=60000",
              "Timeout=1000", "IcmpDataSize=32", "IcmpSelected=1", "Retries=2", "LogFile=",
              "HttpEnabled=0", "SendMail=0", "[TcpServices]", "[TcpServiceCommandList]", "[UdpServices]",
              "[UdpServiceCommandList]", "[DefaultSelectedServices]", "[MailToAddresses]", "[MailContents]",
              "[Forms]"):
        add(l)
    for v in range(views):
        add(f"Network {v}\t0\t1\t0\t0")
    add("[Nodes]")
    for n in range(nodes):
        k = n % per_view
        add(f"0\t36\tnode {n}\t{80 + (k % 20) * 48}\t{80 + (k // 20) * 120}\t32\t32\t{n // per_view}\tPc.bmp")
    add("[Segments]")
    for v in range(views):
        add(f"0\t8\tlan\t127.0.0.0\t255.0.0.0\t80\t{80 + ((per_view + 19) // 20) * 120 + 40}\t960\t6\t{v}")
    add("[Connections]")
    for n in range(nodes):
        add(f"{n // per_view}\t15\t-15\t")
    add("[NodeInterfaces]")
    for n in range(nodes):
        ip = f"127.{1 + n // 62500}.{(n // 250) % 250}.{n % 250 + 1}"
        add(f"{n}\t{n}\t14\t32\t{n // per_view}\t5\t-15\tethernet\teth0\t\t{ip}\t\t0\t1\t1\t1000\t32\t2"
            "\t0\t0\t0\t1\t\t\t\t1")
    add("[SegmentInterfaces]")
    for n in range(nodes):
        add(f"{n // per_view}\t{n}\t{((n % per_view) % 20) * 48 + 14}\t0\t{n // per_view}")
    for l in ("[SelectedServices]", "[Comments]", "[CommentContents]", "[NodeMemo]", "[NodeMailToAddresses]",
              "[NodeMailContents]"):
        add(l)
    with open(out, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


main()
