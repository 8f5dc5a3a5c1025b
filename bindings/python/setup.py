"""A platform wheel: the package holds the native library (libPVX.so.1 or PVX.dll), copied
into pvx/ before the build. PVX_WHEEL_PLATFORM names the tag (default linux_x86_64;
win_amd64 for the wheel with PVX.dll)."""
import os

from setuptools import setup
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False
        self.plat_name = os.environ.get("PVX_WHEEL_PLATFORM", "linux_x86_64")
        self.plat_name_supplied = True

    def get_tag(self):
        # ctypes only: any Python 3, no ABI of its own.
        return "py3", "none", self.plat_name


setup(packages=["pvx"], package_data={"pvx": ["libPVX.so.1", "PVX.dll"]},
      distclass=BinaryDistribution, cmdclass={"bdist_wheel": PlatformWheel})
