#!/usr/bin/env python3
# Writes a model file of N nodes with one interface each on its own address in 127.0.0.0/8
# (127.1.0.1 onwards, last byte 1 to 250), 100 nodes to a network (N/100 networks, each with one
# segment that every node is connected to), every interface monitored by Ping alone, with its own
# settings: 1 s timeout, 3 retries, no alarm lines in the window.
#   gen_scale_model.py NODES FILE [HTTP_PORT]   (HTTP_PORT: the web status service on it; 0 off)
import sys

nodes = int(sys.argv[1])
path = sys.argv[2]
port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
per_view = 100
views = (nodes + per_view - 1) // per_view


def address(n):
    return "127.%d.%d.%d" % (1 + n // 62500, (n // 250) % 250, n % 250 + 1)


with open(path, "w", newline="\r\n") as f:
    w = f.write
    w("[Properties]\nApplication=Nyvora\nVersion=1.5\nFileType=Model\nInterval=60000\nIcmpSelected=1\n")
    w("HttpEnabled=%d\nHttpPortNumber=%d\n" % (1 if port else 0, port or 80))
    w("[TcpServices]\n[TcpServiceCommandList]\n[UdpServices]\n[UdpServiceCommandList]\n[DefaultSelectedServices]\n")
    w("[MailToAddresses]\n[MailContents]\n[Forms]\n")
    for v in range(views):
        w("Network %d\t0\t1\t0\t0\n" % v)
    w("[Nodes]\n")
    for n in range(nodes):
        k = n % per_view
        w("0\t36\tnode %d\t%d\t%d\t32\t32\t%d\tPc.bmp\n" % (n, 80 + (k % 20) * 48, 80 + (k // 20) * 120, n // per_view))
    w("[Segments]\n")
    for v in range(views):
        w("0\t8\tlan\t127.0.0.0\t255.0.0.0\t80\t720\t960\t6\t%d\n" % v)
    w("[Connections]\n")
    for n in range(nodes):
        w("%d\t15\t-15\t\n" % (n // per_view))
    w("[NodeInterfaces]\n")
    for n in range(nodes):
        w("%d\t%d\t14\t32\t%d\t5\t-15\tethernet\teth0\t\t%s\t\t0\t1\t1\t1000\t32\t3\t0\t0\t0\t0\t\t\t\t1\n"
          % (n, n, n // per_view, address(n)))
    w("[SegmentInterfaces]\n")
    for n in range(nodes):
        w("%d\t%d\t%d\t0\t%d\n" % (n // per_view, n, (n % 20) * 48 + 14, n // per_view))
    w("[SelectedServices]\n[Comments]\n[CommentContents]\n[NodeMemo]\n[NodeMailToAddresses]\n[NodeMailContents]\n")
