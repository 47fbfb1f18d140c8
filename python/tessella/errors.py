"""The exceptions of the binding."""


class TessellaError(RuntimeError):
    """An engine call failed; the text is the engine's own reason."""


class ClosedLayerError(TessellaError, ValueError):
    """A call on a layer that was already closed."""
