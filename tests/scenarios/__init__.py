"""What every build of quelvan must do, shared by the runners of every test
bed (the host program, the DOS program under DOSBox, DOSBox-X and real DOS
kernels, the aarch64, armhf and s390x builds under qemu, the Windows build
under wine, the web page in a browser): the save file and its fields, the
program's fixed texts, the table of scenarios, the one judge of a run and the
one comparison with the Linux build, and what each runner needs besides (a
tally of its cases, an unprivileged user).

The runners find it through PYTHONPATH, which their CTest entries and
scripts set to the tests folder.
"""
from .save import *  # noqa: F401,F403
from .judge import *  # noqa: F401,F403
from .output import *  # noqa: F401,F403
from .table import *  # noqa: F401,F403
from .runs import *  # noqa: F401,F403
from .drive import *  # noqa: F401,F403
