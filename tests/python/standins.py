"""Stand-ins that are a number, an index, a sequence or a frame only through their special methods, so
that a test sees the library take the protocol and not a built-in type."""


def _nothing():
    pass


class _Converts:
    """Gives `value` when the library converts it, after running `effect`."""

    def __init__(self, value, effect=_nothing):
        self.value, self.effect = value, effect

    def _convert(self):
        self.effect()
        return self.value


class Floaty(_Converts):
    """A float by __float__ alone."""

    def __float__(self):
        return self._convert()


class Index(_Converts):
    """An int by __index__ alone."""

    def __index__(self):
        return self._convert()


class FloatRaises:
    """A float whose __float__ raises `error` (an exception or its class)."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


class IndexRaises:
    """An int whose __index__ raises `error` (an exception or its class)."""

    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class OneItem:
    """A sequence of one item, None, whose read first runs `effect`."""

    def __init__(self, effect):
        self.effect = effect

    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i:
            raise IndexError
        self.effect()
        return None


class Columns:
    """The object from_pandas reads the columns of, as plain attributes."""

    def __init__(self, **columns):
        self.__dict__.update(columns)
