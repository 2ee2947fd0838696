"""Writes LibreOffice-style deb tarballs for the installer tests.

usage: make_lo_tarball.py OUTDIR CORE_DEB EXTRA_DEB

writes OUTDIR/tar-KIND.tar.gz for each KIND:

good       TOP/DEBS/core.deb, TOP/DEBS/extra.deb, TOP/readmes/README
nosoffice  TOP/DEBS/extra.deb only (no soffice inside)
baddeb     TOP/DEBS/broken.deb, which is no deb at all
dotdot     good, and TOP/../evil
absolute   good, and /tmp/velk-evil
escape     good, and a link TOP/DEBS/out.deb -> ../../../etc/passwd
"""
import io
import sys
import tarfile

outdir, core, extra = sys.argv[1:4]
top = "LibreOffice_99.1.0.1_Linux_x86-64_deb"


def add_file(tar, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = 0o644
    tar.addfile(info, io.BytesIO(data))


for kind in ("good", "nosoffice", "baddeb", "dotdot", "absolute", "escape"):
    with tarfile.open(f"{outdir}/tar-{kind}.tar.gz", "w:gz") as tar:
        if kind == "baddeb":
            add_file(tar, f"{top}/DEBS/broken.deb", b"not a package\n")
        else:
            if kind != "nosoffice":
                add_file(tar, f"{top}/DEBS/core.deb", open(core, "rb").read())
            add_file(tar, f"{top}/DEBS/extra.deb", open(extra, "rb").read())
        add_file(tar, f"{top}/readmes/README", b"readme\n")
        if kind == "dotdot":
            add_file(tar, f"{top}/../evil", b"evil")
        elif kind == "absolute":
            add_file(tar, "/tmp/velk-evil", b"evil")
        elif kind == "escape":
            info = tarfile.TarInfo(f"{top}/DEBS/out.deb")
            info.type = tarfile.SYMTYPE
            info.linkname = "../../../etc/passwd"
            tar.addfile(info)
