#!/bin/sh
# The documented installation: pip install --no-build-isolation into a
# virtual environment that sees Debian's numpy, from a copy of python/ so
# that the source tree stays as it is; the module installed must give
# what the one in place gives.
#   pip_install_test.sh PYTHON SOURCE_DIR BUILD_DIR
set -eu
python=$1 source=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source/python" "$work/python"
rm -rf "$work/python/build" "$work/python"/*.egg-info
"$python" -m venv --system-site-packages "$work/venv"
PELTRIX_SOURCE=$source PELTRIX_PYTHON_BUILD=$build/python-pip \
  "$work/venv/bin/pip" install --quiet --no-build-isolation "$work/python"
cd "$work"
check='import peltrix, sys; print(peltrix.__file__.startswith(sys.prefix), peltrix.distances(sys.argv[1], gap="N").K.tobytes().hex())'
installed=$("$work/venv/bin/python" -c "$check" "$source/examples/woodmouse.fasta")
in_place=$(PYTHONPATH=$build/python "$python" -c "$check" "$source/examples/woodmouse.fasta")
case $installed in
  True\ *) ;;
  *) echo "the module was not installed into the environment: $installed" >&2; exit 1 ;;
esac
[ "${installed#True }" = "${in_place#* }" ] ||
  { echo "the installed module gives other figures" >&2; exit 1; }
echo "installed with pip and gives the same figures"
